// A private network namespace (needs root), so that tests can bind the
// engine's fixed ports without meeting each other or a running engine.
#pragma once

#include <string>
#include <vector>

namespace corvel::test {

class NetNamespace {
 public:
  NetNamespace();  // with its loopback interface up
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }
  // `argv` run inside the namespace.
  std::vector<std::string> wrap(const std::vector<std::string>& argv) const;

 private:
  std::string name_;
};

}  // namespace corvel::test
