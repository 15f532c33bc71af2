// The declaration check's fixture: a function its owner declares, and one overload of another.
#pragma once

extern "C" {
void hx_declared_twice(int n);
}

namespace hx {
int hx_overloaded(int n);
}

struct hx_Record {
    void hx_member(void);
};
