/*
 * Opens libavcodec and libavutil at run time and hands out their decoding calls as one table of
 * function pointers. AvCodec runs Load on its first call and returns that result from then on, so
 * a failed load is not tried again. The table is given out only when both libraries opened and
 * every symbol was found.
 */
#include "voc_media_avcodec.h"

#include <dlfcn.h>

#include <string>

namespace sim::voc_media {
namespace {

template <typename F>
bool Resolve(void* library, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(library, name));
    return f != nullptr;
}

const AvCodecApi* Load()
{
    static AvCodecApi api;
    // The name carries the major version of the headers compiled against, because callers access
    // the library's structs directly and their layout must match.
    void* codec = dlopen(("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)).c_str(), RTLD_NOW | RTLD_LOCAL);
    void* util = dlopen(("libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (codec == nullptr || util == nullptr) { return nullptr; }
    const bool all =
        Resolve(codec, "avcodec_find_decoder", api.find_decoder) &&
        Resolve(codec, "avcodec_alloc_context3", api.alloc_context3) && Resolve(codec, "avcodec_open2", api.open2) &&
        Resolve(codec, "avcodec_free_context", api.free_context) &&
        Resolve(codec, "avcodec_send_packet", api.send_packet) &&
        Resolve(codec, "avcodec_receive_frame", api.receive_frame) &&
        Resolve(codec, "av_packet_alloc", api.packet_alloc) && Resolve(codec, "av_packet_free", api.packet_free) &&
        Resolve(codec, "av_new_packet", api.new_packet) && Resolve(codec, "av_packet_unref", api.packet_unref) &&
        Resolve(util, "av_frame_alloc", api.frame_alloc) && Resolve(util, "av_frame_free", api.frame_free) &&
        Resolve(util, "av_frame_unref", api.frame_unref) && Resolve(util, "av_log_set_level", api.log_set_level);
    if (!all) { return nullptr; }
    // A frame that does not decode is the program's error status, not a line on
    // the console.
    api.log_set_level(AV_LOG_QUIET);
    // The libraries stay open, as the table's pointers lead into them.
    return &api;
}

}  // namespace

const AvCodecApi* AvCodec()
{
    static const AvCodecApi* api = Load();
    return api;
}

}  // namespace sim::voc_media
