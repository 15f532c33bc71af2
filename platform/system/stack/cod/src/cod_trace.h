// The one way out for the coders' error traces. Callers name the trace site and the
// template; this module formats "<ERRID:n> " + template + name + "\n" and hands it to the
// kernel's trace output under COD_TRACE_ID.
#pragma once

#include "cs_types.h"

// Module 0, level 1, sent with no arguments: the text is whole when it leaves.
constexpr UINT32 COD_TRACE_ID = 0x400020;

enum class CodTrace : UINT8 {
    TooShort,         // "Message too short decoding subfield "
    ErrorDecoding,    // "Error decoding subfield "
    SizeError,        // "Size error decoding IE "
    UnexpectedCond,   // "Unexpected conditional IE "
    MissingCond,      // "Missing conditional IE "
    ErrorEncoding,    // "Error encoding subfield "
};

// A trace with a site number (unique within its group of coders) and a field or IE name.
void cod_TraceError(UINT32 site, CodTrace text, const char* name);

// A trace whose text stands as given (it carries its own newline).
void cod_TraceText(const char* text);
