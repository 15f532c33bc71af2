// A bounded reader of BER elements (TS 24.080 3.6): tags of one octet, lengths in the short
// form, the long form of one or two octets (0x81, 0x82), or indefinite (0x80, contents ended by
// 00 00). A single length octet 0x83 or above, which BER does not allow, is taken as the length
// itself, as some peers write lengths of 131 to 255. Nothing is read beyond the reader's end.
#pragma once

#include "cs_types.h"

#include <algorithm>
#include <cstddef>

namespace ss {

class BerReader {
public:
    BerReader() = default;
    BerReader(const UINT8* data, size_t size) : data_(data), end_(size) {}

    // Octets or elements remain (an indefinite element ends at its end-of-contents).
    bool More() const
    {
        if (pos_ >= end_) return false;
        return !(indefinite_ && end_ - pos_ >= 2 && data_[pos_] == 0 && data_[pos_ + 1] == 0);
    }
    bool Peek(UINT8& octet) const
    {
        if (!More()) return false;
        octet = data_[pos_];
        return true;
    }
    bool Octet(UINT8& octet)
    {
        if (!Peek(octet)) return false;
        ++pos_;
        return true;
    }
    size_t Remaining() const { return end_ - pos_; }

    // Reads the tag and length of the element here; inner then reads its contents. False, and
    // nothing read, when the element is cut by the end.
    bool Open(UINT8& tag, BerReader& inner)
    {
        size_t at = pos_;
        if (!More() || end_ - at < 2) return false;
        tag = data_[at++];
        size_t length = data_[at++];
        bool indefinite = false;
        if (length == 0x80) {
            indefinite = true;
            length = end_ - at;
        } else if (length == 0x81 || length == 0x82) {
            const size_t octets = length - 0x80;
            if (end_ - at < octets) return false;
            length = 0;
            for (size_t i = 0; i < octets; ++i) length = (length << 8) | data_[at++];
        }
        if (length > end_ - at) return false;
        inner = BerReader(data_ + at, length);
        inner.indefinite_ = indefinite;
        inner.depth_ = depth_ + 1;
        pos_ = at;
        return true;
    }

    // Moves past an element opened here: its contents, then the end-of-contents of an
    // indefinite one (whatever inner left unread is passed over with it).
    void Close(const BerReader& inner)
    {
        size_t contents = inner.end_;
        if (inner.indefinite_) {
            BerReader rest = inner;
            bool whole = true;
            while (whole && rest.More()) whole = rest.Skip();
            contents = whole ? std::min(rest.pos_ + 2, inner.end_) : inner.end_;
        }
        pos_ = std::min(pos_ + contents, end_);
    }

    // Passes over the element here; false when it is cut or nested deeper than any component
    // (an indefinite element is passed over element by element, which must not run away).
    bool Skip()
    {
        UINT8 tag;
        BerReader inner;
        if (depth_ >= kMaxDepth || !Open(tag, inner)) {
            pos_ = end_;
            return false;
        }
        Close(inner);
        return true;
    }

    // The element here must have tag and a one-octet value.
    bool OctetElement(UINT8 tag, UINT8& value)
    {
        UINT8 found;
        BerReader inner;
        if (!Peek(found) || found != tag || !Open(found, inner) || !inner.Octet(value)) return false;
        Close(inner);
        return true;
    }

private:
    const UINT8* data_ = nullptr;
    size_t pos_ = 0;
    size_t end_ = 0;
    bool indefinite_ = false;
    int depth_ = 0;
    static constexpr int kMaxDepth = 8;
};

}  // namespace ss
