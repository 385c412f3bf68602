#include "support/test_site.h"

#include <cstdlib>
#include <cstdio>

namespace corvel::shell::test {

TestSite::TestSite() {
  server_ = soup_server_new(nullptr, nullptr);
  soup_server_add_handler(server_, "/version.json", serve, this, nullptr);
  GError* error = nullptr;
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::fprintf(stderr, "test site: %s\n", error->message);
    std::abort();
  }
  GSList* uris = soup_server_get_uris(server_);
  port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

TestSite::~TestSite() {
  soup_server_disconnect(server_);
  g_object_unref(server_);
}

std::string TestSite::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

void TestSite::set_manifest(int status, std::string body) {
  status_ = status;
  body_ = std::move(body);
}

void TestSite::serve(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer self) {
  auto* site = static_cast<TestSite*>(self);
  ++site->requests_;
  soup_message_headers_append(soup_server_message_get_response_headers(message),
                              "Access-Control-Allow-Origin", "*");
  soup_server_message_set_status(message, static_cast<guint>(site->status_), nullptr);
  soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, site->body_.data(),
                                   site->body_.size());
}

}  // namespace corvel::shell::test
