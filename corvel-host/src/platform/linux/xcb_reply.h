// An owned XCB reply (or error, or event): XCB hands them out from malloc.
#pragma once

#include <cstdlib>
#include <memory>

namespace corvel {

struct FreeXcbReply {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using XcbReply = std::unique_ptr<T, FreeXcbReply>;

}  // namespace corvel
