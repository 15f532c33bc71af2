// A model's record of what it saw, kept for the tests and for the models that read its newest
// entries. A real chip keeps none of it, and a module left camped for hours would fill the host's
// memory: once the record holds `limit` entries, the older half is dropped.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace sim {

template <typename T>
void AppendBounded(std::vector<T>& record, T entry, std::size_t limit)
{
    if (record.size() >= limit) { record.erase(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(limit / 2)); }
    record.push_back(std::move(entry));
}

}  // namespace sim
