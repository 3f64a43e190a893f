#pragma once

#include <memory>
#include <string>

namespace vlr {

// The client's name and version that requests and journals carry. Each holder keeps its own copy.
class ClientOptions {
public:
    ClientOptions();
    ~ClientOptions();
    ClientOptions(const ClientOptions& other);
    ClientOptions& operator=(const ClientOptions& other);

    ClientOptions& withName(std::string name);
    const std::string& name() const;

    ClientOptions& withVersion(std::string version);
    const std::string& version() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vlr
