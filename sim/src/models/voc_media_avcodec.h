// libavcodec's decoding calls for the media decoder's AAC frames, loaded when
// the first AAC frame comes. The library and its many dependencies are mapped
// only by the programs that decode AAC: linked into every program of the
// simulator, their mappings reach the place where the address sanitizer's
// shadow memory must go in a 32-bit program run under user-mode emulation, and
// the program cannot start.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace sim::voc_media {

struct AvCodecApi {
    decltype(&avcodec_find_decoder) find_decoder;
    decltype(&avcodec_alloc_context3) alloc_context3;
    decltype(&avcodec_open2) open2;
    decltype(&avcodec_free_context) free_context;
    decltype(&avcodec_send_packet) send_packet;
    decltype(&avcodec_receive_frame) receive_frame;
    decltype(&av_packet_alloc) packet_alloc;
    decltype(&av_packet_free) packet_free;
    decltype(&av_new_packet) new_packet;
    decltype(&av_packet_unref) packet_unref;
    decltype(&av_frame_alloc) frame_alloc;
    decltype(&av_frame_free) frame_free;
    decltype(&av_frame_unref) frame_unref;
    decltype(&av_log_set_level) log_set_level;
};

// The calls, or null when the libraries of the version built against cannot be
// loaded.
const AvCodecApi* AvCodec();

}  // namespace sim::voc_media
