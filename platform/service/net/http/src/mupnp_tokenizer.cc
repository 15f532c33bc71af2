// The tokenizer over a copy of the text, and doubly linked lists with a head node.
#include <cstring>

#include "cos.h"
#include "mupnp_util.h"

namespace {

bool IsDelim(const mUpnpStringTokenizer* t, char c) { return std::strchr(t->delim, c) != nullptr && c != '\0'; }

size_t SkipDelims(const mUpnpStringTokenizer* t, size_t i)
{
    while (i < t->length && IsDelim(t, t->value[i])) { ++i; }
    return i;
}

}  // namespace

extern "C" {

mUpnpStringTokenizer* mupnp_string_tokenizer_new(const char* str, const char* delim)
{
    auto* t = static_cast<mUpnpStringTokenizer*>(COS_Malloc(sizeof(mUpnpStringTokenizer), 0));
    if (t == nullptr) { return nullptr; }
    t->value = mupnp_strdup(str != nullptr ? str : "");
    t->delim = mupnp_strdup(delim != nullptr ? delim : "");
    if (t->value == nullptr || t->delim == nullptr) {
        mupnp_string_tokenizer_delete(t);
        return nullptr;
    }
    t->length = std::strlen(t->value);
    t->nextStartPos = 0;
    return t;
}

void mupnp_string_tokenizer_delete(mUpnpStringTokenizer* strToken)
{
    if (strToken == nullptr) { return; }
    if (strToken->value != nullptr) { (void)COS_Free(strToken->value); }
    if (strToken->delim != nullptr) { (void)COS_Free(strToken->delim); }
    (void)COS_Free(strToken);
}

bool mupnp_string_tokenizer_hasmoretoken(mUpnpStringTokenizer* strToken)
{
    return strToken != nullptr && SkipDelims(strToken, strToken->nextStartPos) < strToken->length;
}

char* mupnp_string_tokenizer_nexttoken(mUpnpStringTokenizer* strToken)
{
    if (strToken == nullptr) { return nullptr; }
    size_t i = SkipDelims(strToken, strToken->nextStartPos);
    if (i >= strToken->length) {
        strToken->nextStartPos = strToken->length;
        return nullptr;
    }
    const size_t start = i;
    while (i < strToken->length && !IsDelim(strToken, strToken->value[i])) { ++i; }
    if (i < strToken->length) {
        strToken->value[i] = '\0';
        strToken->nextStartPos = i + 1;
    } else {
        strToken->nextStartPos = strToken->length;
    }
    return strToken->value + start;
}

char* mupnp_string_tokenizer_nextalltoken(mUpnpStringTokenizer* strToken)
{
    if (strToken == nullptr) { return nullptr; }
    const size_t i = SkipDelims(strToken, strToken->nextStartPos);
    strToken->nextStartPos = strToken->length;
    return i < strToken->length ? strToken->value + i : nullptr;
}

void mupnp_list_header_init(mUpnpList* list)
{
    list->headFlag = true;
    list->prev = list->next = list;
}

void mupnp_list_node_init(mUpnpList* list)
{
    list->headFlag = false;
    list->prev = list->next = list;
}

void mupnp_list_insert(mUpnpList* prevList, mUpnpList* list)
{
    list->prev = prevList;
    list->next = prevList->next;
    prevList->next->prev = list;
    prevList->next = list;
}

void mupnp_list_add(mUpnpList* headList, mUpnpList* list) { mupnp_list_insert(headList->prev, list); }

void mupnp_list_remove(mUpnpList* list)
{
    list->prev->next = list->next;
    list->next->prev = list->prev;
    list->prev = list->next = list;
}

int mupnp_list_size(mUpnpList* headList)
{
    int n = 0;
    for (mUpnpList* l = headList->next; l != headList; l = l->next) { ++n; }
    return n;
}

mUpnpList* mupnp_list_gets(mUpnpList* headList) { return mupnp_list_next(headList); }

mUpnpList* mupnp_list_next(mUpnpList* list)
{
    if (list == nullptr || list->next == nullptr || list->next->headFlag) { return nullptr; }
    return list->next;
}

void mupnp_list_clear(mUpnpList* headList, MUPNP_LIST_DESTRUCTORFUNC destructorFunc)
{
    mUpnpList* l = headList->next;
    while (l != headList) {
        mUpnpList* next = l->next;
        mupnp_list_remove(l);
        if (destructorFunc != nullptr) { destructorFunc(l); }
        l = next;
    }
}

void mupnp_wait(UINT32 mtime) { (void)COS_Sleep(mtime); }

// No output target is registered in this system: the client's log lines are not formatted.
void mupnp_log_print(int, const char*, int, const char*, const char*, ...) {}

}  // extern "C"
