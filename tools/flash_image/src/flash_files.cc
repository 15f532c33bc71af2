/*
 * Puts host files into a module's flash by booting the firmware on that flash, with a small writer
 * standing in as the user application. WriteFiles saves the user area, plants a header and code
 * record for WriterEntry, runs the module and puts the area back. The firmware enters WriterEntry
 * with the SDK table, and the task it starts writes the list in order. Application and caller
 * share one process, so the list, the outcome and the first failure pass through file-level
 * variables.
 */
#include "flash_files.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "boot_flash_layout.h"
#include "flash_image.h"
#include "hx41_map.h"
#include "runner.h"
#include "sdk_itf.h"
#include "sim/memory.h"

namespace flash_image {
namespace {

constexpr std::uint16_t kWriterStackWords = 2048;
constexpr std::uint8_t kWriterPriority = 200;
// Long enough for the start to reach the application and the writer to finish; an idle module's
// simulated time passes quickly.
constexpr sim::Time kRunTime = sim::Seconds(10);

const T_INTERFACE_VTBL_TAG* g_itf = nullptr;
const std::vector<HostFile>* g_files = nullptr;
std::string g_failure;
bool g_done = false;

// The directories above the file, from the top; a directory already there is no error.
void MakeDirectories(const std::string& path)
{
    // The search starts at 1 to skip the root slash, and the last component is never made:
    // "/a/b/c.pem" makes "/a", then "/a/b", while "/demo_ca.pem" makes nothing.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        (void)g_itf->API_FS_Mkdir(path.substr(0, slash).c_str(), 0);
    }
}

bool WriteOne(const HostFile& file)
{
    MakeDirectories(file.path);
    const int32_t fd = g_itf->API_FS_Open(file.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0);
    if (fd < 0) {
        g_failure = file.path + ": not created, result " + std::to_string(fd);
        return false;
    }
    std::vector<std::uint8_t> bytes = file.content;
    // An empty file needs no write: opening it has already created or truncated it, and the count
    // of 0 matches its size below.
    const int32_t written = bytes.empty() ? 0 : g_itf->API_FS_Write(fd, bytes.data(), std::uint32_t(bytes.size()));
    const int32_t closed = g_itf->API_FS_Close(fd);
    // A short write or a failed close counts as failure, and the close is attempted even after a
    // failed write.
    if (written != int32_t(bytes.size()) || closed != 0) {
        g_failure = file.path + ": " + std::to_string(written) + " of " + std::to_string(bytes.size()) +
                    " bytes written, close result " + std::to_string(closed);
        return false;
    }
    return true;
}

void Writer(void*)
{
    for (const HostFile& file : *g_files) {
        // The first failure ends the list, so g_failure names that file and the later ones are not
        // attempted.
        if (!WriteOne(file)) { break; }
    }
    g_done = true;
}

void WriterEntry(const void* itf)
{
    g_itf = static_cast<const T_INTERFACE_VTBL_TAG*>(itf);
    const HANDLE task = g_itf->OS_CreateTask(Writer, nullptr, nullptr, kWriterStackWords, kWriterPriority,
                                             OS_CREATE_SUSPENDED, 0, "flash file writer");
    if (task == 0) {
        g_failure = "no task for the writer";
        // Set here as well, so that WriteFiles reports this failure and not a writer that never
        // ran.
        g_done = true;
        return;
    }
    g_itf->OS_StartTask(task, nullptr);
}

// The writer as the flashed application: the image's header and, at its entry, the code record
// the loader finds where the chip's flash holds instructions.
void PlaceWriter(std::span<std::uint8_t> flash)
{
    auto put = [&flash](std::uint32_t offset, const auto& value) { std::memcpy(flash.data() + offset, &value, sizeof value); };
    put(kUserImageOffset, SDK_APP_MAGIC);
    put(kUserImageOffset + 4, HX_FLASH_BASE + kUserEntryOffset);
    put(kUserEntryOffset, BOOT_CODE_RECORD_T{BOOT_CODE_RECORD_MAGIC, BOOT_CODE_APP,
                                             static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&WriterEntry)), 0});
}

}  // namespace

bool WriteFiles(const std::string& flashPath, const std::vector<HostFile>& files, std::string& error)
{
    sim::Memory::Instance().UseFlashFile(flashPath);
    const std::span<std::uint8_t> flash{sim::Memory::Instance().FlashForModel(), sim::kFlash.size};
    if (!WriteBoot(flash)) {
        error = flashPath + ": not a flash";
        return false;
    }
    // The writer in the application's place for the run; the area as it was afterwards.
    const std::vector<std::uint8_t> userArea(flash.begin() + kUserImageOffset, flash.begin() + kUserImageEnd);
    // Erasing also removes any shared object record, which the loader would otherwise load and
    // whose header would replace the writer's.
    std::fill(flash.begin() + kUserImageOffset, flash.begin() + kUserImageEnd, std::uint8_t{0xFF});
    PlaceWriter(flash);
    g_files = &files;
    sim::Board board;
    const sim::runner::Report report = sim::runner::RunModule(board, kRunTime);
    // Restored before the outcome is judged, so a failed run also gets its application back.
    std::copy(userArea.begin(), userArea.end(), flash.begin() + kUserImageOffset);
    if (!g_done) {
        error = "the module did not run the file writer: " + report.last.message;
        return false;
    }
    if (!g_failure.empty()) {
        error = g_failure;
        return false;
    }
    return true;
}

bool ReadHostFile(const std::string& argument, HostFile& out, std::string& error)
{
    const std::size_t equals = argument.find('=');
    // The first '=' splits the pair, so only the host path may contain another. A position below 2
    // means no name after the slash, as in "/=x".
    if (equals == std::string::npos || equals < 2 || argument[0] != '/' || equals + 1 == argument.size()) {
        error = "--file wants /PATH_IN_MODULE=HOST_FILE, not \"" + argument + "\"";
        return false;
    }
    const std::string host = argument.substr(equals + 1);
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        error = host + ": cannot be read";
        return false;
    }
    out.path = argument.substr(0, equals);
    out.content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace flash_image
