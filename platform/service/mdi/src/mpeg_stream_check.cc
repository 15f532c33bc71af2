// The first frame of an MPEG file: ID3v2 tags are stepped over by their own
// size, then the first byte that starts an acceptable header is the frame the
// decoder begins with.
#include "mpeg_stream_check.h"

#include <cstdio>
#include <initializer_list>

#include "vfs.h"
#include "vpp_audio_jpeg.h"

namespace {

constexpr UINT32 kFirstScan = 4608;
constexpr UINT32 kAfterTagScan = 1024;
constexpr UINT32 kId3HeaderBytes = 10;
constexpr UINT8 kId3FooterFlag = 0x10;

// The bytes an ID3v2 tag at `p` takes (header and footer included), 0 when `p`
// holds no tag.
UINT32 Id3TagBytes(const UINT8 *p) {
  if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF ||
      p[4] == 0xFF) {
    return 0;
  }
  for (int i = 6; i < 10; ++i) {
    if (p[i] >= 0x80) {
      return 0;
    }
  }
  const UINT32 body = UINT32(p[6]) << 21 | UINT32(p[7]) << 14 |
                      UINT32(p[8]) << 7 | UINT32(p[9]);
  return body + kId3HeaderBytes +
         ((p[5] & kId3FooterFlag) != 0 ? kId3HeaderBytes : 0);
}

bool IsMp3Frame(const UINT8 *p) {
  if (p[0] != 0xFF || p[1] < 0xE0) {
    return false;
  }
  const UINT32 head = UINT32(p[0]) << 24 | UINT32(p[1]) << 16 |
                      UINT32(p[2]) << 8 | UINT32(p[3]);
  return mpeg_mpa_check_header(head) == 0;
}

// ADIF, or an ADTS frame of the low-complexity profile with at most two
// channels.
bool IsAacFrame(const UINT8 *p) {
  if (p[0] == 'A' && p[1] == 'D' && p[2] == 'I' && p[3] == 'F') {
    return true;
  }
  if (p[0] != 0xFF || p[1] < 0xF0) {
    return false;
  }
  const UINT32 layer = (p[1] >> 1) & 3u;
  const UINT32 profile = p[2] >> 6;
  const UINT32 rateIndex = (p[2] >> 2) & 15u;
  const UINT32 channels = (UINT32(p[2]) & 1u) << 2 | p[3] >> 6;
  return layer == 0 && profile == 1 && rateIndex <= 11 && channels <= 2;
}

// The header's fields, most significant bit first.
class BitReader {
public:
  BitReader(const UINT8 *p, UINT32 n) : p_(p), bits_(n * 8) {}
  UINT32 Get(UINT32 n) {
    UINT32 v = 0;
    for (; n > 0; --n, ++at_) {
      v = v << 1 | (at_ < bits_ ? (p_[at_ / 8] >> (7 - at_ % 8)) & 1u : 0u);
    }
    return v;
  }
  void Skip(UINT32 n) { at_ += n; }
  void Align() { at_ = (at_ + 7) / 8 * 8; }
  bool Whole() const { return at_ <= bits_; }
  UINT32 Bytes() const { return (at_ + 7) / 8; }

private:
  const UINT8 *p_;
  UINT32 bits_;
  UINT32 at_ = 0;
};

UINT32 ReadAt(INT32 file, INT32 at, UINT8 *buffer, UINT32 want) {
  if (vfs_lseek(file, at, SEEK_SET) != at) {
    return 0;
  }
  const ssize_t got = vfs_read(file, buffer, want);
  return got > 0 ? UINT32(got) : 0;
}

} // namespace

extern "C" INT32 mpeg_mpa_check_header(UINT32 head) {
  const UINT32 layer = (head >> 17) & 3u;
  const UINT32 bitrate = (head >> 12) & 15u;
  const UINT32 rate = (head >> 10) & 3u;
  if (head <= 0xFFDFFFFFu || layer == 0 || layer == 3 || bitrate == 15 ||
      rate == 3) {
    return -1;
  }
  return 0;
}

extern "C" INT32 mpeg_stream_error_check(INT32 file, INT32 mode, UINT8 *buffer,
                                         UINT32 size) {
  if (buffer == nullptr || size < kFirstScan) {
    return -1;
  }
  INT32 base = INT32(vfs_lseek(file, 0, SEEK_CUR));
  if (base < 0) {
    return -1;
  }
  UINT32 n = ReadAt(file, base, buffer, kFirstScan);
  UINT32 i = 0;
  while (i + 4 <= n) {
    const UINT8 *p = buffer + i;
    if (i + kId3HeaderBytes <= n) {
      if (const UINT32 tag = Id3TagBytes(p); tag != 0) {
        base += INT32(i + tag);
        n = ReadAt(file, base, buffer, kAfterTagScan);
        i = 0;
        continue;
      }
    }
    const bool found = mode == MMC_AAC_DECODE ? IsAacFrame(p) : IsMp3Frame(p);
    if (found) {
      const INT32 at = base + INT32(i);
      return vfs_lseek(file, at, SEEK_SET) == at ? at : -1;
    }
    ++i;
  }
  return -1;
}

UINT32 AdifHeaderBytes(const UINT8 *p, UINT32 n) {
  if (n < 4 || p[0] != 'A' || p[1] != 'D' || p[2] != 'I' || p[3] != 'F') {
    return 0;
  }
  BitReader r(p, n);
  r.Skip(32);
  if (r.Get(1) != 0) {
    r.Skip(72); // copyright id
  }
  r.Skip(2); // original copy, home
  const bool constantRate = r.Get(1) == 0;
  r.Skip(23); // bitrate
  for (UINT32 pce = r.Get(4) + 1; pce > 0; --pce) {
    if (constantRate) {
      r.Skip(20); // buffer fullness
    }
    r.Skip(4 + 2 + 4); // tag, object type, sampling index
    const UINT32 front = r.Get(4), side = r.Get(4), back = r.Get(4);
    const UINT32 lfe = r.Get(2), assoc = r.Get(3), coupling = r.Get(4);
    for (const UINT32 mixdown : {4u, 4u, 3u}) {
      if (r.Get(1) != 0) {
        r.Skip(mixdown);
      }
    }
    r.Skip((front + side + back) * 5 + lfe * 4 + assoc * 4 + coupling * 5);
    r.Align();
    r.Skip(r.Get(8) * 8); // comment
  }
  return r.Whole() ? r.Bytes() : 0;
}
