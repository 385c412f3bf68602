#include "test_ca.h"

#include <fstream>
#include <stdexcept>

#include "support/child_process.h"

namespace corvel::e2e {
namespace {

void openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = corvel::test::run_command(
      argv, {.env = {}, .capture_stdout = true, .capture_stderr = true, .keep_fds = {}});
  if (result.exit_code != 0) {
    throw std::runtime_error("openssl " + args.front() + " failed: " + result.err);
  }
}

const std::vector<std::string> NEW_EC_KEY{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};

}  // namespace

TestCa::TestCa(std::filesystem::path dir, std::string name) : dir_(std::move(dir)) {
  ca_.cert_file = dir_ / (name + "-ca.pem");
  ca_.key_file = dir_ / (name + "-ca.key");
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), NEW_EC_KEY.begin(), NEW_EC_KEY.end());
  args.insert(args.end(), {"-keyout", ca_.key_file.string(), "-out", ca_.cert_file.string(), "-days", "2",
                           "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                           "keyUsage=critical,keyCertSign,cRLSign"});
  openssl(args);
}

TestCertificate TestCa::issue(const std::string& stem, const std::vector<std::string>& names) const {
  TestCertificate out{.cert_file = dir_ / (stem + ".pem"), .key_file = dir_ / (stem + ".key")};
  auto request = dir_ / (stem + ".csr");
  auto extensions = dir_ / (stem + ".ext");
  std::string san;
  for (const auto& name : names) san += (san.empty() ? "" : ",") + name;
  std::ofstream(extensions) << "subjectAltName=" << san
                            << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  std::vector<std::string> args{"req"};
  args.insert(args.end(), NEW_EC_KEY.begin(), NEW_EC_KEY.end());
  args.insert(args.end(),
              {"-keyout", out.key_file.string(), "-out", request.string(), "-subj", "/CN=" + stem});
  openssl(args);
  openssl({"x509", "-req", "-in", request.string(), "-CA", ca_.cert_file.string(), "-CAkey",
           ca_.key_file.string(), "-CAcreateserial", "-out", out.cert_file.string(), "-days", "2", "-extfile",
           extensions.string()});
  return out;
}

}  // namespace corvel::e2e
