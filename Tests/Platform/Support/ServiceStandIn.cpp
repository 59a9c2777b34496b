#include "ServiceStandIn.hpp"

#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <stdexcept>

#include "Platform/Http/HttpClient.hpp"

namespace tandrel::testing {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("the service stand-in could not ") + what);
    }
}

void addExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    require(extension != nullptr && X509_add_ext(certificate, extension, -1) == 1, "add a certificate extension");
    X509_EXTENSION_free(extension);
}

Certificate makeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, long serial) {
    Certificate certificate(X509_new());
    require(certificate != nullptr, "create a certificate");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 7L * 24 * 3600);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
    return certificate;
}

// The process's test certificate authority, made once.
struct Authority {
    Key key;
    Certificate certificate;
    std::string pem;
};

const Authority& authority() {
    static const Authority made = [] {
        Authority result;
        result.key.reset(EVP_EC_gen("P-256"));
        require(result.key != nullptr, "make the authority's key");
        result.certificate = makeCertificate(result.key.get(), "Velloro test authority", nullptr, 1);
        addExtension(result.certificate.get(), result.certificate.get(), NID_basic_constraints, "critical,CA:TRUE");
        addExtension(result.certificate.get(), result.certificate.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
        require(X509_sign(result.certificate.get(), result.key.get(), EVP_sha256()) > 0, "sign the authority");
        BIO* memory = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(memory, result.certificate.get());
        char* data = nullptr;
        const long length = BIO_get_mem_data(memory, &data);
        result.pem.assign(data, static_cast<std::size_t>(length));
        BIO_free(memory);
        return result;
    }();
    return made;
}

std::string hostOf(const std::string& name) { return name.substr(0, name.rfind(':')); }

std::mutex& aliveMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<ServiceStandIn*>& alive() {
    static std::set<ServiceStandIn*> standIns;
    return standIns;
}

}  // namespace

ServiceStandIn::ServiceStandIn(std::vector<std::string> names, Scheme scheme) : names_(std::move(names)) {
    if (scheme == Scheme::https) {
        const Authority& ca = authority();
        Key key(EVP_EC_gen("P-256"));
        require(key != nullptr, "make a server key");
        Certificate certificate = makeCertificate(key.get(), hostOf(names_.front()), ca.certificate.get(), 2);
        std::string alternatives = "IP:127.0.0.1";
        for (const std::string& name : names_) {
            alternatives += ",DNS:" + hostOf(name);
        }
        addExtension(certificate.get(), ca.certificate.get(), NID_subject_alt_name, alternatives);
        addExtension(certificate.get(), ca.certificate.get(), NID_ext_key_usage, "serverAuth");
        require(X509_sign(certificate.get(), ca.key.get(), EVP_sha256()) > 0, "sign a server certificate");
        server_ = std::make_unique<httplib::SSLServer>(certificate.get(), key.get());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    require(server_->is_valid(), "set up its server");
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        Request seen{request.method, request.path, {}, request.body, {}};
        for (const auto& [name, value] : request.headers) {
            seen.headers.emplace(name, value);
        }
        if (const auto question = request.target.find('?'); question != std::string::npos) {
            seen.query = request.target.substr(question + 1);
        }
        Reply reply;
        std::function<Reply(const Request&)> respond;
        std::optional<Stream> stream;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(seen);
            if (const auto found = streams_.find(request.path); found != streams_.end()) {
                stream = found->second;
            }
            if (const auto responder = responders_.find(request.path); responder != responders_.end()) {
                respond = responder->second;
            }
        }
        if (stream) {
            response.status = 200;
            response.set_chunked_content_provider("text/event-stream", [sent = std::move(*stream)](std::size_t, httplib::DataSink& sink) {
                for (std::size_t index = 0; index < sent.parts.size(); ++index) {
                    if (sent.beforePart) {
                        sent.beforePart(index);
                    }
                    if (!sink.write(sent.parts[index].data(), sent.parts[index].size())) {
                        return false;
                    }
                }
                sink.done();
                return true;
            });
            return;
        }
        if (respond) {
            reply = respond(seen);
        } else {
            std::lock_guard lock(mutex_);
            auto found = routes_.find(request.path);
            if (found == routes_.end()) {
                response.status = 404;
                response.set_content(R"({"error":"not found"})", "application/json");
                return;
            }
            auto& [replies, served] = found->second;
            reply = replies[std::min(served, replies.size() - 1)];
            ++served;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) {
            response.set_header(name.c_str(), value);
        }
        response.set_content(reply.body, reply.contentType.c_str());
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    port_ = server_->bind_to_any_port("127.0.0.1");
    require(port_ > 0, "bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    {
        std::lock_guard lock(aliveMutex());
        alive().insert(this);
    }
    updateRouting();
}

ServiceStandIn::~ServiceStandIn() {
    {
        std::lock_guard lock(aliveMutex());
        alive().erase(this);
    }
    updateRouting();
    server_->stop();
    thread_.join();
}

void ServiceStandIn::updateRouting() {
    std::lock_guard lock(aliveMutex());
    if (alive().empty()) {
        platform::HttpClient::routeForTesting(std::nullopt);
        return;
    }
    platform::HttpClient::TestRouting routing{authority().pem, {}};
    for (const ServiceStandIn* standIn : alive()) {
        for (const std::string& name : standIn->names_) {
            routing.connectTo.push_back(name + ":127.0.0.1:" + std::to_string(standIn->port_));
        }
    }
    platform::HttpClient::routeForTesting(std::move(routing));
}

void ServiceStandIn::serve(const std::string& path, std::function<Reply(const Request&)> respond) {
    std::lock_guard lock(mutex_);
    streams_.erase(path);
    responders_[path] = std::move(respond);
}

void ServiceStandIn::serveStream(const std::string& path, Stream stream) {
    std::lock_guard lock(mutex_);
    routes_.erase(path);
    responders_.erase(path);
    streams_[path] = std::move(stream);
}

void ServiceStandIn::serve(const std::string& path, std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    streams_.erase(path);
    routes_[path] = {std::move(replies), 0};
}

std::vector<ServiceStandIn::Request> ServiceStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace tandrel::testing
