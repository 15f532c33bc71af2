// The registry of character-set tables (headed by the last registered) and the default code page.
#include "ml_internal.h"
#include "sul.h"

namespace {

ML_Table* g_head = nullptr;
constexpr UINT32 kCodePageNameSize = 16;
char g_Character[kCodePageNameSize] = "ISO8859_1";

// Walks the list itself because the tail's next is null, just like that of a table never
// registered.
bool Listed(const ML_Table* table)
{
    for (const ML_Table* t = g_head; t != nullptr; t = t->next) {
        if (t == table) { return true; }
    }
    return false;
}

}  // namespace

extern "C" INT32 ML_Init(void)
{
    // A restart keeps host globals: the list is built afresh.
    g_head = nullptr;
    // ML_RegisterTable refuses a table whose next is set, so links left from an earlier run must
    // go before the two calls below.
    ml::Iso8859_1Table()->next = nullptr;
    ml::Cp936Table()->next = nullptr;
    (void)ML_RegisterTable(ml::Iso8859_1Table());
    (void)ML_RegisterTable(ml::Cp936Table());
    return 0;
}

extern "C" UINT32 ML_RegisterTable(ML_Table* ML)
{
    if (ML == nullptr || ML->next != nullptr || Listed(ML)) { return ML_ALREADY_REGISTERED; }
    ML->next = g_head;
    g_head = ML;
    return ML_SUCCESS;
}

// The name is copied, cut to 15 characters, and not checked against the list; an unknown one shows
// up only when a conversion finds no table.
extern "C" void ML_SetCodePage(const char* nCharset)
{
    if (nCharset == nullptr) { return; }
    UINT32 i = 0;
    for (; i + 1 < kCodePageNameSize && nCharset[i] != '\0'; ++i) { g_Character[i] = nCharset[i]; }
    g_Character[i] = '\0';
}

extern "C" ML_Table* ML_FindTable(const char* charset)
{
    if (charset == nullptr) { return nullptr; }
    for (ML_Table* t = g_head; t != nullptr; t = t->next) {
        // The search starts at the last registered table, so of two with equal names the newer
        // wins.
        if (SUL_StrCaselessCompare(t->charset, charset) == 0) { return t; }
    }
    return nullptr;
}

const char* ml::DefaultCodePage() { return g_Character; }
