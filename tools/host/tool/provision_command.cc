// talovar-host provision: the device's TLS identity, made the way a factory line does it. The
// device generates its key pair (the private key wrapped by its network processor where it can)
// and a certificate request through the shell's `crypto` command; the CA signs the request here;
// the certificate and the CA's own go back into the device's key storage, where the TLS service
// finds them (main partition, id 0x11 the device, 0x10 the intermediate).
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "certificate_signer.h"
#include "commands.h"
#include "device_shell.h"
#include "matter_factory_data.h"

namespace talovar::host_tool {

namespace {

// The device key pair, its certificate request and its certificate share this id. The device's
// certificate is stored under it with type kCertificateType.
constexpr unsigned kDeviceId = 0x11;
// The CA's own certificate goes here, beside the device's.
constexpr unsigned kIntermediateId = 0x10;
constexpr unsigned kCertificateType = 12;  // CRT-DER-ECDSA-256
constexpr unsigned kRequestType = 11;      // CSR-DER-ECDSA-256
// A certificate must fit the key storage's record and the TLS service's answer.
constexpr size_t kCertificateMax = 800;
// Each `crypto` command gets this long in shell.run. Key generation and long hex writes go through
// the same limit.
constexpr double kCommandTimeoutS = 60;

// Filled by the CLI11 options in add_provision_command, then read once by run_provision.
struct ProvisionRequest {
  ConnectOptions options;
  CertificateAuthority ca;
  std::string subject;
  bool matter = false;
  MatterSetupParameters setup;
  // Parsed two digits per byte into setup.salt by run_provision_matter.
  std::string salt_hex;  // empty: 16 random bytes
};

// Ids go to the `crypto` command in hexadecimal.
std::string id_text(unsigned id) {
  // Twelve characters hold any 32-bit value in hex plus the NUL. For example, 0x11 is sent as
  // "11".
  char text[12];
  std::snprintf(text, sizeof text, "%x", id);
  return text;
}

// Searching again from at + 1 counts overlapping matches. For "RET: 0\nRET: 0" the result is 2.
size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Lowercase, two digits per byte. The record and certificate bytes go onto the command line in
// this form.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    static const char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// The bytes after "key_data:" in what `crypto read` printed.
std::vector<std::uint8_t> key_data(const std::string& printed) {
  std::vector<std::uint8_t> bytes;
  // Without a "key_data:" marker the stream is empty, and the result is an empty vector.
  std::istringstream lines(printed.substr(printed.find("key_data:") == std::string::npos ? printed.size()
                                                                                           : printed.find("key_data:")));
  std::string line;
  // Skips the marker line itself; the bytes are on the lines after it.
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    const size_t colon = line.find(": ");
    // Data lines have ": " at index 8 and hex words after it. The first line without that layout
    // ends the data.
    if (colon != 8) break;  // the result line
    std::istringstream words(line.substr(colon + 2));
    std::string word;
    while (words >> word) bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

// Runs one `crypto` command; fails, showing what the device said, unless it printed `successes`
// result lines "RET: 0" and none "RET: 1".
host::Result<std::string> crypto(DeviceShell& shell, const std::string& command, size_t successes) {
  // Errors from the shell itself, such as a timeout, pass through unchanged.
  host::Result<std::string> printed = shell.run(command, kCommandTimeoutS);
  if (!printed) return printed;
  // For example, gen_csr must print exactly three "RET: 0" lines and no "RET: 1". A missing
  // success is an error even without a failure line.
  if (count(*printed, "RET: 0") != successes || count(*printed, "RET: 1") != 0) {
    // Only the first 40 characters of the command are quoted, because write commands carry the
    // whole certificate in hex.
    return host::Result<std::string>::failure("`" + command.substr(0, 40) + (command.size() > 40 ? "...`" : "`") +
                                              " failed on the device:\n" + *printed);
  }
  return printed;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "talovar-host: provision: %s\n", why.c_str());
  return kExitFailed;
}

// The Matter factory data (setup and device-information records) through `crypto write`.
int run_provision_matter(ProvisionRequest request) {
  // setup.salt is filled here, before any records are built, either from random_device or from
  // --salt.
  if (request.salt_hex.empty()) {
    std::random_device random;
    for (int i = 0; i < 16; ++i) request.setup.salt.push_back(static_cast<std::uint8_t>(random()));
  } else {
    // An odd digit count is refused before any parsing. For example, "a1b2" gives {0xa1, 0xb2}.
    if (request.salt_hex.size() % 2 != 0) return fail("the salt is an even number of hexadecimal digits");
    for (size_t i = 0; i < request.salt_hex.size(); i += 2) {
      request.setup.salt.push_back(static_cast<std::uint8_t>(std::stoul(request.salt_hex.substr(i, 2), nullptr, 16)));
    }
  }
  // Records are built, and their parameters checked, before the shell is opened, so refused
  // parameters never reach the device.
  const auto records = matter_factory_records(request.setup);
  if (!records) return fail(records.error());
  std::unique_ptr<DeviceShell> shell = DeviceShell::open(request.options);
  if (!shell) return kExitFailed;
  // Each record is written as "crypto write 0 TYPE ID 0 SIZE HEX" and must report exactly one
  // success. The first failure stops the loop, leaving the earlier records already written.
  for (const MatterRecord& record : *records) {
    const auto stored = crypto(*shell,
                               "crypto write 0 " + std::to_string(record.type) + " " + id_text(record.id) + " 0 " +
                                   std::to_string(record.data.size()) + " " + hex(record.data),
                               1);
    if (!stored) return fail(stored.error());
    // The id printed here is decimal, while the command above sent it in hex.
    std::printf("%-20s type %u id %u, %zu bytes\n", record.what, record.type, record.id, record.data.size());
  }
  // %08u keeps leading zeros, so the passcode prints as eight digits.
  std::printf("passcode %08u, discriminator %u, vendor 0x%04X, product 0x%04X\n", request.setup.passcode,
              request.setup.discriminator, request.setup.vendor_id, request.setup.product_id);
  return kExitOk;
}

int run_provision(const ProvisionRequest& request) {
  // With --matter the CA and subject options are not used.
  if (request.matter) return run_provision_matter(request);
  if (request.ca.certificate_path.empty() || request.ca.key_path.empty() || request.subject.empty()) {
    return fail("--ca-cert, --ca-key and --subject are needed (or --matter)");
  }
  // The CA certificate is loaded and its size checked before the shell opens, so a bad CA never
  // touches the device.
  const auto ca_der = ca_certificate_der(request.ca);
  if (!ca_der) return fail(ca_der.error());
  if (ca_der->size() > kCertificateMax) return fail("the CA's certificate is larger than 800 bytes");
  std::unique_ptr<DeviceShell> shell = DeviceShell::open(request.options);
  if (!shell) return kExitFailed;

  // The public key, the request and the private key, all under the device's id.
  const auto generated =
      crypto(*shell, "crypto gen_csr 0 " + id_text(kDeviceId) + " 0 " + request.subject, 3);
  if (!generated) return fail(generated.error());
  // Whether the private key was wrapped is read from gen_csr's output: it counts as wrapped unless
  // one of these two messages appears.
  const bool wrapped = generated->find("wrapping is unsupported") == std::string::npos &&
                       generated->find("Error wrapping key") == std::string::npos;
  // Reads back the certificate request that gen_csr stored under the device id. key_data() pulls
  // its DER bytes out of the printed dump.
  const auto read = crypto(*shell, "crypto read 0 " + std::to_string(kRequestType) + " " + id_text(kDeviceId), 1);
  if (!read) return fail(read.error());
  const std::vector<std::uint8_t> csr = key_data(*read);

  const auto issued = issue_certificate(csr, request.ca);
  if (!issued) return fail(issued.error());
  // The same 800-byte limit as the CA certificate, checked before anything is written to the
  // device.
  if (issued->der.size() > kCertificateMax) return fail("the certificate is larger than 800 bytes");
  // Both certificates use the same write format and must each report one success.
  const auto store = [&](unsigned id, const std::vector<std::uint8_t>& der) {
    return crypto(*shell,
                  "crypto write 0 " + std::to_string(kCertificateType) + " " + id_text(id) + " 0 " +
                      std::to_string(der.size()) + " " + hex(der),
                  1);
  };
  // The device's certificate is written before the CA's. If the second write fails, the first
  // stays stored.
  if (const auto stored = store(kDeviceId, issued->der); !stored) return fail(stored.error());
  if (const auto stored = store(kIntermediateId, *ca_der); !stored) return fail(stored.error());

  std::printf("device key      ECDSA P-256, main partition id 0x%02x: public key, request (%zu bytes), private key %s\n",
              kDeviceId, csr.size(),
              wrapped ? "wrapped by the network processor" : "stored plain (this network processor cannot wrap keys)");
  std::printf("certificate     main partition id 0x%02x, %zu bytes: %s, serial %s, issued by %s\n", kDeviceId,
              issued->der.size(), issued->subject.c_str(), issued->serial.c_str(), issued->issuer.c_str());
  std::printf("intermediate    main partition id 0x%02x, %zu bytes: the CA's certificate, %s\n", kIntermediateId,
              ca_der->size(), issued->issuer.c_str());
  return kExitOk;
}

}  // namespace

// The request is held in a shared_ptr that both the option bindings and the run callback share.
// This keeps it alive after this function returns, for CLI11 to fill during parsing and for the
// callback to read.
Subcommand add_provision_command(CLI::App& app) {
  auto request = std::make_shared<ProvisionRequest>();
  CLI::App* provision = app.add_subcommand(
      "provision", "Gives the device its TLS identity: it generates its key and a certificate request, "
                   "the CA given here signs it, and the certificate and the CA's go into its key storage. "
                   "With --matter, its Matter setup data and device information instead.");
  provision->add_option("--ca-cert", request->ca.certificate_path, "The CA's certificate (PEM or DER)");
  provision->add_option("--ca-key", request->ca.key_path, "The CA's private key (PEM or DER, not encrypted)");
  provision->add_flag("--matter", request->matter,
                      "Writes the Matter setup records (SPAKE2+ verifier, salt, iterations, discriminator, "
                      "passcode) and the device information");
  // capture_default_str shows the MatterSetupParameters defaults in the help text.
  provision->add_option("--passcode", request->setup.passcode, "Matter setup passcode")->capture_default_str();
  provision->add_option("--discriminator", request->setup.discriminator, "Matter discriminator (12 bits)")
      ->capture_default_str();
  provision->add_option("--iterations", request->setup.iterations, "SPAKE2+ PBKDF2 iterations")->capture_default_str();
  provision->add_option("--salt", request->salt_hex, "SPAKE2+ salt in hexadecimal (default: 16 random bytes)");
  provision->add_option("--vendor-id", request->setup.vendor_id, "Matter vendor id")->capture_default_str();
  provision->add_option("--product-id", request->setup.product_id, "Matter product id")->capture_default_str();
  provision->add_option("--serial", request->setup.serial_number, "Serial number")->capture_default_str();
  provision->add_option("--subject", request->subject, "The device's name: \"CN=...,O=...\"")
      ->check([](const std::string& subject) -> std::string {
        if (subject.find('=') == std::string::npos) return "a name like \"CN=device,O=Maker\"";
        for (char c : subject) {
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "no control characters";
        }
        return {};
      });
  add_connect_options(*provision, request->options);
  return {provision, [request] { return run_provision(*request); }};
}

}  // namespace talovar::host_tool
