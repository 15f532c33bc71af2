// The SDK's user-output hook for the client's own tests: what it is given is kept.
#include "http_fixture.h"

extern "C" void Http_WriteUart(const uint8_t* data, unsigned int length)
{
    http_test::UartOutput().append(reinterpret_cast<const char*>(data), length);
}

namespace http_test {

std::string& UartOutput()
{
    static std::string out;
    return out;
}

}  // namespace http_test
