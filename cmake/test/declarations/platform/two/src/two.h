// The declaration check's fixture: a copy of one.h's declaration (to be found), another overload
// and a member of the same name in a class (both allowed).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void hx_declared_twice(int
                       n);
#ifdef __cplusplus
}
#endif

namespace hx {
int hx_overloaded(const char* text);
}

class hx_Other {
public:
    void hx_member(void);
};
