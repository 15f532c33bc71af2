// Attributes of the kernel's interface that C callers may include too.
#pragma once

// A result that reports failure: ignoring it is a warning (C++ callers; C has no such check).
#ifdef __cplusplus
#define SX_NODISCARD [[nodiscard]]
#else
#define SX_NODISCARD
#endif
