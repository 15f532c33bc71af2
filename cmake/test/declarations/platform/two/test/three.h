// The declaration check's fixture: tests' headers are not read.
#pragma once

int hx_overloaded(int n);
