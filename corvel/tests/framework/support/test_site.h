// The maker's web site as the page sees it, for one test: an HTTP server on
// 127.0.0.1 that serves "/version.json" with a body and status the test sets.
#pragma once

#include <libsoup/soup.h>

#include <string>

namespace corvel::shell::test {

class TestSite {
 public:
  TestSite();
  ~TestSite();
  TestSite(const TestSite&) = delete;
  TestSite& operator=(const TestSite&) = delete;

  std::string origin() const;  // e.g. "http://127.0.0.1:40123"
  void set_manifest(int status, std::string body);
  int manifest_requests() const { return requests_; }

 private:
  static void serve(SoupServer* server, SoupServerMessage* message, const char* path, GHashTable* query,
                    gpointer self);

  SoupServer* server_ = nullptr;
  int port_ = 0;
  int status_ = 404;
  std::string body_;
  int requests_ = 0;
};

}  // namespace corvel::shell::test
