#pragma once

namespace vlr {

// The vertex data of one layer group in one tile; each layer type's bucket derives from it.
class Bucket {
public:
    Bucket() = default;
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;
    virtual ~Bucket() = default;
};

} // namespace vlr
