// The configuration file: one 208-byte record, the device record's first fields as they lie in
// memory. Only a whole record counts, and every text of it is terminated within its field.
#include "api_fs.h"
#include "iotcloud.h"
#include "sdk_core.h"

namespace {

template <std::size_t N>
void Terminate(char (&field)[N])
{
    field[N - 1] = '\0';
}

}  // namespace

extern "C" int parse_config(con_st* con, char* path)
{
    if (con == nullptr || path == nullptr) { return -1; }
    const int32_t fd = API_FS_Open(path, O_RDONLY | O_CREAT, 0);
    if (fd < 0) {
        log_debug("iotcloud", "Open file failed:%d", static_cast<int>(fd));
        return -1;
    }
    std::uint8_t record[kConfigRecordSize];
    const int32_t got = API_FS_Read(fd, record, sizeof record);
    (void)API_FS_Close(fd);
    log_debug("iotcloud", "read ret:%d,sizeof(Data_t):%d", static_cast<int>(got), static_cast<int>(kConfigRecordSize));
    if (got != static_cast<int32_t>(kConfigRecordSize)) { return -1; }
    std::memcpy(con, record, sizeof record);
    Terminate(con->imei);
    Terminate(con->did);
    Terminate(con->passcode);
    Terminate(con->pk);
    Terminate(con->pk_secret);
    Terminate(con->hard_version);
    Terminate(con->soft_version);
    return 0;
}

extern "C" int write_config(con_st* con, char* path)
{
    if (con == nullptr || path == nullptr) { return -1; }
    const int32_t fd = API_FS_Open(path, O_RDWR | O_CREAT, 0);
    if (fd < 0) {
        log_debug("iotcloud", "Open file failed:%d", static_cast<int>(fd));
        return -1;
    }
    const int32_t put = API_FS_Write(fd, reinterpret_cast<std::uint8_t*>(con), kConfigRecordSize);
    // The close commits the record: a failed one leaves the file as unsure as a short write.
    const int32_t closed = API_FS_Close(fd);
    return put == static_cast<int32_t>(kConfigRecordSize) && closed >= 0 ? 0 : -1;
}
