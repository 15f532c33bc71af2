// Helpers shared by the record-filling code: following a path of members, and setting the
// item count of a repeated field.
#pragma once

#include "cs_types.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace cod {

template <typename C, typename M>
C ClassOf(M C::*);

// The member reached from object by a path of member pointers (&A::b, &B::c, ...).
template <auto First, auto... Rest, typename T>
constexpr auto& Follow(T& object)
{
    auto& member = object.*First;
    if constexpr (sizeof...(Rest) == 0) {
        return member;
    } else {
        return Follow<Rest...>(member);
    }
}

// The member reached from an untyped record whose type the first member pointer names.
template <auto First, auto... Rest>
auto& MemberOf(void* record)
{
    using Root = decltype(ClassOf(First));
    return Follow<First, Rest...>(*static_cast<Root*>(record));
}

template <typename List>
constexpr INT32 CapacityOf()
{
    return static_cast<INT32>(std::size(List{}.data));
}

// Sets a repeated field's item count to n, limited to its capacity. Elements that come into
// use start zeroed (nested counts and bit lengths 0); elements dropped are cleared.
template <typename List>
void SetItems(List& list, INT32 n)
{
    constexpr INT32 capacity = CapacityOf<List>();
    n = n < 0 ? 0 : (n > capacity ? capacity : n);
    INT32 old = list.items < 0 ? 0 : (list.items > capacity ? capacity : list.items);
    for (INT32 i = (n < old ? n : old); i < (n < old ? old : n); ++i) {
        list.data[i] = {};
    }
    list.items = n;
}

// The elements of several constant tables in one, in order.
template <typename T, size_t... N>
constexpr auto Join(const std::array<T, N>&... parts)
{
    std::array<T, (N + ...)> joined{};
    size_t at = 0;
    ((std::copy(parts.begin(), parts.end(), joined.begin() + at), at += N), ...);
    return joined;
}

}  // namespace cod
