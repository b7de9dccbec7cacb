/*
 * Performs one HTTP request through libcurl and returns its status and body. Each http_exchange
 * call sets up its own handle, so no option carries over between calls, and on_body gathers the
 * answer in a Sink under a size limit. A default HttpResponse means the exchange failed, whereas
 * an error status from the server is returned with an empty body.
 */
#include "serviceclient/http_transport.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace velmora {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

struct Sink {
  // Borrowed from http_exchange's CurlPtr so that on_body can read the status while the body
  // arrives.
  CURL* curl;
  std::string body;
  bool over_limit = false;
  bool want_body = true;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  long code = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &code);
  const size_t n = size * count;
  // Error answers and discarded answers are not read further.
  if (code >= 400 || !sink->want_body) return CURL_WRITEFUNC_ERROR;
  // Tested before appending, so the body never exceeds the limit; one of exactly kMaxBodyBytes is
  // accepted.
  if (sink->body.size() + n > kMaxBodyBytes) {
    sink->over_limit = true;
    return CURL_WRITEFUNC_ERROR;
  }
  sink->body.append(data, n);
  return n;
}

void global_init_once() {
  static std::once_flag once;
  // The once flag keeps concurrent first requests from initialising curl together.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool add_header(SlistPtr& list, const std::string& line) {
  curl_slist* next = curl_slist_append(list.get(), line.c_str());
  if (next == nullptr) return false;
  // curl returns the head of the same list, so reset without release would free the list just
  // extended. On failure the old list stays owned.
  list.release();
  list.reset(next);
  return true;
}

}  // namespace

std::string join_url(const std::string& base_url, const std::string& path) {
  // "/a/" and "/b" give "/a/b". No slash is added when both lack one.
  if (!path.empty() && path.front() == '/' && !base_url.empty() && base_url.back() == '/') {
    return base_url + path.substr(1);
  }
  return base_url + path;
}

std::string percent_encode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Unsigned bytes keep c >> 4 within 0 to 15 for non-ASCII text: a space becomes %20, and "é" in
  // UTF-8 becomes %C3%A9.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0xF]);
    }
  }
  return out;
}

HttpResponse http_exchange(HttpMethod method, const std::string& url, const std::string& token,
                           const std::string* body, bool want_body) {
  global_init_once();
  CurlPtr curl(curl_easy_init());
  if (!curl) return {};
  CURL* c = curl.get();

  SlistPtr headers;
  // curl would otherwise add a form content type and an Expect header of its
  // own to POSTs; the service gets the body and the auth header only.
  if (!add_header(headers, "X-QX7-Auth: " + token) || !add_header(headers, "Content-Type:") ||
      !add_header(headers, "Expect:")) {
    return {};
  }

  Sink sink{c, {}, false, want_body};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kHttpTimeoutMs);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
  // The token must never reach a proxy named in the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  switch (method) {
    case HttpMethod::Get:
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      break;
    case HttpMethod::Post:
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // The explicit size lets a body contain NUL bytes. curl does not copy POSTFIELDS, so the
      // body must outlive the transfer.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body ? body->size() : 0));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, body ? body->data() : "");
      break;
    case HttpMethod::Delete:
      curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, "DELETE");
      break;
  }

  CURLcode rc = curl_easy_perform(c);
  long code = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
  // The code is 0 when no response arrived, and larger values would not fit the 16-bit status.
  if (code <= 0 || code > 65535) return {};
  HttpResponse response;
  response.status = static_cast<std::uint16_t>(code);
  // Must precede the check of rc: on_body aborts these transfers on purpose, so a 404 with a body
  // ends in a curl write error yet still returns status 404.
  if (code >= 400 || !want_body) return response;
  // A 200 that times out midway yields the empty response, not a partial body.
  if (rc != CURLE_OK || sink.over_limit) return {};
  response.body = std::move(sink.body);
  return response;
}

}  // namespace velmora
