/*
 * Makes an audio file with a shell command, loads its bytes into the harness's file table and
 * plays it once on the simulated kernel.
 */
#include "media_bench_play.h"

#include <cstdlib>

#include "hal_clk.h"
#include "hal_voc.h"
#include "mdi_fixture.h"
#include "vfs.h"

bool media_bench::PlayMadeFile(const std::string& make, mci_type_enum type, double seconds)
{
    const std::string dir = mdi_test::TempDir();
    const std::string path = dir + "/bench";
    std::string command = make;
    // Only the first FILE is replaced; without one, replace throws std::out_of_range.
    command.replace(command.find("FILE"), 4, path);
    const bool made = std::system((command + " 2>/dev/null").c_str()) == 0;
    mdi_test::g_files.clear();
    mdi_test::g_files["bench"] = mdi_test::ReadHostFile(path);
    (void)std::system(("rm -rf " + dir).c_str());
    if (!made) { return false; }
    // Static because the lambda below captures nothing; both are set anew on each call, so no
    // earlier result carries over.
    static mci_type_enum s_type;
    static bool ended;
    s_type = type;
    ended = false;
    (void)mdi_test::RunMedia([] {
        clkInitVOC();
        hal_VocInit();
        const int fd = mdi_test::Open("bench");
        ended = MCI_AudioPlay(0, HANDLE(fd), s_type, mdi_test::OnFinished, 0) == MCI_ERR_NO && mdi_test::WaitFinished(600000);
        (void)vfs_close(fd);
    }, 2, seconds + 5);
    return ended;
}
