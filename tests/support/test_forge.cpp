/*
 * Runs an HTTPS server on loopback that plays back answers a test has stored, and signs the
 * certificates it needs with OpenSSL. The GET handler runs on the server's threads: it records the
 * request, asks answer_for for a stored Reply, then sends it with whatever delay, cut or stall the
 * Reply carries. One mutex guards the routes, releases, logs and the two flags that waiting
 * handlers watch, so a test may add answers while requests are running. Shutting down depends on
 * order: waiting handlers are woken before the server thread is joined.
 */
#include "test_forge.hpp"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <tuple>

#include "eventually.hpp"
#include "loopback_socket.hpp"
#include "net/forge.hpp"
#include "runtime/providers_d3d12.hpp"
#include "runtime/providers_vc.hpp"
#include "test_certificates.hpp"

namespace pm::test {
namespace {

// A certificate authority and a server certificate signed by it, made once per process.
struct Certificates {
  // The struct has no destructor and copies as bare pointers. The one instance lives in a function
  // static, so the keys and certificates stay valid for as long as the process runs.
  EVP_PKEY* ca_key = nullptr;
  X509* ca = nullptr;
  EVP_PKEY* server_key = nullptr;
  X509* server = nullptr;
  std::string ca_pem;
};

// Builds the extension from OpenSSL's text form of its value. The context names both certificates
// because some values are computed from them: "hash" reads the subject's public key, so the key
// must be set before this is called. X509_add_ext stores a copy, which is why the extension is
// freed here.
void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) throw std::runtime_error("test certificate extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

}  // namespace

// The caller owns the returned certificate. A null issuer makes the subject name double as the
// issuer name and, with a null issuer_key, makes the certificate's own key sign it.
X509* make_test_certificate(EVP_PKEY* key, const char* common_name, X509* issuer,
                            EVP_PKEY* issuer_key, long serial) {
  X509* cert = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
  // Offsets are in seconds from now. Starting an hour back keeps small clock differences from
  // making the certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert;
  if (issuer == nullptr) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    // A self-signed certificate also serves TLS itself (the streaming host's): a TLS 1.2
    // server takes an EC key for the ECDSA suites only when it may make signatures.
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign");
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
  } else {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    // The forge, and the package gallery and Microsoft's hosts of the runtime downloads.
    std::string names =
        "DNS:" + std::string(kForgeHost) +
        ",DNS:localhost,DNS:*.example.test,IP:127.0.0.1,DNS:" + std::string(kPackageGalleryHost) +
        ",DNS:" + std::string(kMicrosoftShortLinkHost) + ",DNS:" + std::string(kMicrosoftDomain) +
        ",DNS:*." + std::string(kMicrosoftDomain);
    add_extension(cert, signer, NID_subject_alt_name, names.c_str());
  }
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above; a later change would invalidate it.
  X509_sign(cert, issuer_key ? issuer_key : key, EVP_sha256());
  return cert;
}

namespace {

// The static is initialised once even when several threads arrive together. If the lambda throws,
// the next call tries again.
const Certificates& certificates() {
  static const Certificates made = [] {
    Certificates c;
    c.ca_key = EVP_EC_gen("P-256");
    c.server_key = EVP_EC_gen("P-256");
    if (c.ca_key == nullptr || c.server_key == nullptr) throw std::runtime_error("test keys");
    c.ca = make_test_certificate(c.ca_key, "Test forge authority", nullptr, nullptr, 1);
    c.server = make_test_certificate(c.server_key, "test forge", c.ca, c.ca_key, 2);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, c.ca);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio, &data);
    // The pointer leads into the BIO's own buffer and the text has no terminating zero, so it is
    // copied by length before the BIO is freed.
    c.ca_pem.assign(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return c;
  }();
  return made;
}

}  // namespace

Reply Reply::ok(std::string body, std::string content_type) {
  Reply reply;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::status_only(int status) {
  Reply reply;
  reply.status = status;
  reply.content_type = "text/plain";
  return reply;
}

// The body stays empty; the handler turns the location into the header.
Reply Reply::redirect(std::string location, int status) {
  Reply reply;
  reply.status = status;
  reply.location = std::move(location);
  return reply;
}

TestForge::TestForge() {
  const Certificates& certs = certificates();
  server_ = std::make_unique<httplib::SSLServer>(certs.server, certs.server_key);
  if (!server_->is_valid()) throw std::runtime_error("test forge TLS set-up");
  // One request per connection: the server then never lingers on an idle connection when
  // it stops.
  server_->set_keep_alive_max_count(1);
  // The handshake, the request and each write wait as long as any test waits: a client
  // that a loaded machine holds up for the library's few seconds would otherwise find its
  // connection dropped, and a test fail for the machine's speed.
  server_->set_read_timeout(kPatience);
  server_->set_write_timeout(kPatience);
  // The pattern matches any path, so choosing an answer is left to answer_for, and a path it does
  // not know becomes a 404.
  server_->Get(R"(.*)", [this](const httplib::Request& req, httplib::Response& res) {
    {
      // The inner scope releases the mutex before answer_for locks it again; std::mutex is not
      // recursive, so holding it across that call would deadlock.
      std::lock_guard lock(mutex_);
      agents_.push_back(req.get_header_value("User-Agent"));
    }
    std::optional<Reply> found = answer_for(req.path);
    if (!found) {
      res.status = 404;
      res.set_content("not found", "text/plain");
      return;
    }
    // Shared ownership, because the content providers below run after this handler has returned
    // and still read the reply.
    auto reply = std::make_shared<Reply>(std::move(*found));
    if (reply->delay.count() > 0) {
      std::unique_lock lock(mutex_);
      // release_held also notifies this condition variable, but the predicate ignores it, so a
      // delay ends early only when the forge stops.
      released_.wait_for(lock, reply->delay, [this] { return stopping_; });
    }
    if (reply->held) {
      // A test that never lets it go fails on its own; the answer then comes late.
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, kPatience, [this] { return stopping_ || held_released_; });
    }
    res.status = reply->status;
    if (!reply->reason.empty()) res.reason = reply->reason;
    if (!reply->location.empty()) res.set_header("Location", reply->location);
    std::uint64_t size = reply->generate ? reply->generated_size : reply->body.size();
    bool plain = !reply->generate && !reply->cut_after && !reply->stall_after &&
                 reply->length == Reply::Length::Exact;
    if (plain) {
      res.set_content(reply->body, reply->content_type.c_str());
      return;
    }
    // Writes the body from `offset`, honouring the cut and stall knobs; false closes the
    // connection.
    auto write_from = [this, reply, size](std::uint64_t offset, httplib::DataSink& sink) {
      // With a 200000-byte body and cut_after at 70000, the loop writes 65536 and then 4464 bytes,
      // and the final comparison yields false because 70000 is short of the size. A cut at or past
      // the size changes nothing.
      std::uint64_t stop = size;
      if (reply->cut_after) stop = std::min(stop, *reply->cut_after);
      if (reply->stall_after) stop = std::min(stop, *reply->stall_after);
      std::vector<char> buffer(1 << 16);
      while (offset < stop) {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), stop - offset));
        if (reply->generate) {
          reply->generate(offset, buffer.data(), n);
        } else {
          std::copy_n(reply->body.data() + offset, n, buffer.data());
        }
        if (!sink.write(buffer.data(), n)) return false;
        offset += n;
      }
      // A stall point at or beyond the size is ignored. This wait has no timeout, so the
      // destructor must set stopping_ to end it.
      if (reply->stall_after && *reply->stall_after < size) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return stopping_; });
        return false;
      }
      return offset >= size;
    };
    if (reply->length == Reply::Length::Chunked) {
      // The library may call the provider again, so done guards against sending the body twice. A
      // cut body returns before sink.done(), leaving the client without the final chunk.
      res.set_chunked_content_provider(
          reply->content_type.c_str(),
          [write_from, done = false](std::size_t, httplib::DataSink& sink) mutable {
            if (done) return false;
            done = true;
            if (!write_from(0, sink)) return false;
            sink.done();
            return true;
          });
      return;
    }
    std::uint64_t declared = reply->length == Reply::Length::Declared ? reply->declared : size;
    res.set_content_provider(
        static_cast<std::size_t>(declared), reply->content_type.c_str(),
        [write_from, declared, size](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          if (offset > 0) return false;  // everything is written in the first call
          bool whole = write_from(0, sink);
          // Declaring more than the body holds, say 100 for 60 bytes, sends the 60 and then fails,
          // so the client sees the connection close 40 bytes early.
          return whole && declared <= size;
        });
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test forge bind");
  // Shared with the thread so the wait below also finishes when listening fails and is_running()
  // never turns true.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // The server's stop does nothing until it runs, and a forge stopped before that would wait
  // for ever in its join: the forge is handed to a test only once it runs.
  while (!server_->is_running() && !*ended)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    // The destructor does not run when a constructor throws, and destroying a joinable std::thread
    // terminates the process, so it is joined first.
    thread_.join();
    throw std::runtime_error("test forge listen");
  }
  overrides_.connect_to = {"::127.0.0.1:" + std::to_string(port_)};
  overrides_.ca_pem = certs.ca_pem;

  // The stalled handshake: the kernel completes the TCP connection from the listen backlog,
  // and nobody ever reads the TLS hello.
  std::tie(stall_socket_, stall_port_) = listen_on_loopback("test forge stall socket");
}

// The flag is set under the mutex so a handler cannot miss it between testing its predicate and
// going to sleep. Notifying comes before stop and join, since a stalled handler would otherwise
// keep the join waiting.
TestForge::~TestForge() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
  if (stall_socket_ >= 0) close_socket(stall_socket_);
}

// Works on a copy, so the trusted authority stays the same and only the connection target differs.
NetOverrides TestForge::stalled_handshake_overrides() const {
  NetOverrides net = overrides_;
  net.connect_to = {"::127.0.0.1:" + std::to_string(stall_port_)};
  return net;
}

void TestForge::release_held() {
  {
    std::lock_guard lock(mutex_);
    held_released_ = true;
  }
  released_.notify_all();
}

void TestForge::serve(const std::string& path, Reply reply) {
  serve_sequence(path, {std::move(reply)});
}

void TestForge::serve_sequence(const std::string& path, std::vector<Reply> replies) {
  std::lock_guard lock(mutex_);
  // Serving a path again replaces its earlier list and starts from the first reply.
  routes_[path] = Route{std::move(replies), 0};
}

void TestForge::put_release(Json release) {
  std::lock_guard lock(mutex_);
  releases_.push_back(std::move(release));
}

void TestForge::put_asset(const std::string& tag, const std::string& name, std::string bytes) {
  serve(repo_path() + "/releases/download/" + tag + "/" + name, Reply::ok(std::move(bytes)));
}

void TestForge::put_raw(const std::string& path, std::string text) {
  serve(repo_path() + "/raw/branch/main/" + path, Reply::ok(std::move(text), "text/plain"));
}

// Looks at explicit routes first, then the release list, then single releases. The path is logged
// before any matching, so requests that end in a 404 are counted too.
std::optional<Reply> TestForge::answer_for(const std::string& path) {
  std::lock_guard lock(mutex_);
  log_.push_back(path);
  if (auto it = routes_.find(path); it != routes_.end() && !it->second.replies.empty()) {
    Route& route = it->second;
    // With two replies, next runs 0, 1, 2 and then stays at 2; the index is capped at 1, so the
    // third and later requests get the second reply again. An empty list never gets here, which
    // keeps size() - 1 from wrapping.
    Reply reply = route.replies[std::min(route.next, route.replies.size() - 1)];
    if (route.next < route.replies.size()) ++route.next;
    return reply;
  }
  if (path == api_path() + "/releases") {
    Json list = Json::array();
    for (const Json& release : releases_) list.push_back(release);
    return Reply::ok(list.dump(), "application/json");
  }
  std::string tags = api_path() + "/releases/tags/";
  if (path.starts_with(tags)) {
    std::string tag = path.substr(tags.size());
    // If two releases share a tag, the one put first answers. An unknown tag falls through to the
    // 404.
    for (const Json& release : releases_) {
      if (release.contains("tag_name") && release["tag_name"] == tag) {
        return Reply::ok(release.dump(), "application/json");
      }
    }
  }
  return std::nullopt;
}

// Returns a copy taken under the lock, so the caller can read it while handlers go on logging.
std::vector<std::string> TestForge::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<std::string> TestForge::user_agents() const {
  std::lock_guard lock(mutex_);
  return agents_;
}

int TestForge::request_count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(std::count(log_.begin(), log_.end(), path));
}

std::string TestForge::api_path() { return "/api/v1/repos/" + std::string(kForgeRepository); }
std::string TestForge::repo_path() { return "/" + std::string(kForgeRepository); }

Json TestForge::asset_json(const std::string& tag, const std::string& name, std::uint64_t size,
                           std::optional<std::string> digest) {
  Json asset = Json::object();
  asset["name"] = name;
  asset["size"] = size;
  // A missing digest is written as an explicit null; the key is present either way.
  asset["digest"] = digest ? Json(*digest) : Json(nullptr);
  asset["browser_download_url"] =
      repository_web_address() + "/releases/download/" + tag + "/" + name;
  return asset;
}

Json TestForge::release_json(const std::string& tag, const Json& assets, bool draft) {
  Json release = Json::object();
  release["tag_name"] = tag;
  release["name"] = tag;
  release["prerelease"] = false;
  release["draft"] = draft;
  release["published_at"] = "2026-12-16T10:00:00Z";
  release["body"] = nullptr;
  release["html_url"] = repository_web_address() + "/releases/tag/" + tag;
  release["assets"] = assets;
  return release;
}

namespace {
// Stores the address of net, not a copy, so the overrides must outlive the services that use them.
Services with_net(Services base, const NetOverrides& net) {
  base.net = &net;
  return base;
}
}  // namespace

ForgeServices::ForgeServices(Services base, const NetOverrides& net)
    : scope_(with_net(base, net)) {}

}  // namespace pm::test
