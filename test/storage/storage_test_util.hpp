#pragma once

#include <vlr/storage/response.hpp>
#include <vlr/util/client_options.hpp>

#include <string>

namespace vlr::test {

// Every source in these tests identifies itself alike: the User-Agent is
// fixed by the first source of the process that sends.
inline ClientOptions testClientOptions() {
    ClientOptions options;
    options.withName("App").withVersion("1.0");
    return options;
}

inline std::string bodyOf(const Response& response) {
    return response.data ? *response.data : std::string("<null>");
}

} // namespace vlr::test
