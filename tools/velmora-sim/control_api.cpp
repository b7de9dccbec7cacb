// The control API that tests use to read the request log and to shape the
// service's state and answers, and to watch and drive the message hub. Every
// member of it needs the auth header.
#include <chrono>
#include <cstdio>

#include "dispatcher.h"
#include "service_state.h"

namespace velmora_sim {

namespace {

// Compared with a path from which handle() has already cut "_sim/": "_sim/hub/push" arrives here
// as "hub/push" and goes on as "push".
constexpr std::string_view HUB_PREFIX = "hub/";
// Bounded so that adding it to a steady clock reading cannot overflow.
constexpr std::uint64_t MAX_REFUSE_MS = 1'000'000'000;
// Also keeps the generated sender ids at ten digits: the last one possible is f000000000 plus
// 999999, which is f0000f423f.
constexpr std::uint64_t MAX_PUSH_COUNT = 1000000;

HttpResponse bad_request(const std::string& why) {
  return json_response(Json{{"error", why}}, 400);
}

HttpResponse ok() {
  return json_response(Json::object());
}

}  // namespace

// The body is parsed before the route is known, and a failed parse matters only to routes that
// look at it, so a GET with an empty body works. A known path with a method it does not serve
// falls through to the 404 at the end, as an unknown path does. handle() calls this ahead of its
// logging, rejection and delay, so control requests stay out of the log and are answered at once
// even while those settings are on.
HttpResponse Dispatcher::handle_control(const std::string& method, const std::string& path,
                                        const std::string& body) {
  const std::optional<Json> parsed = parse(body);
  auto object_body = [&]() -> const Json* {
    return parsed && parsed->is_object() ? &*parsed : nullptr;
  };

  if (path.rfind(HUB_PREFIX, 0) == 0) {
    return handle_hub_control(method, path.substr(HUB_PREFIX.size()), parsed);
  }
  if (path == "requests") {
    if (method == "GET") return json_response(log_.entries());
    if (method == "DELETE") {
      log_.clear();
      return ok();
    }
  } else if (path.rfind(NETWORK_PREFIX, 0) == 0 && path.size() > NETWORK_PREFIX.size()) {
    // Everything after the prefix is the id, further slashes or a query included; a bare prefix
    // fails the size test and gets 404.
    const std::string id = path.substr(NETWORK_PREFIX.size());
    if (method == "PUT") {
      if (!parsed) return bad_request("body is not JSON");
      state_.put_network(id, *parsed);
      return ok();
    }
    if (method == "DELETE") return state_.remove_network(id) ? ok() : empty_response(404);
  } else if (path == "status" && method == "POST") {
    if (!object_body()) return bad_request("body must be a JSON object");
    state_.merge_status(*object_body());
    return ok();
  } else if (path == "contacts" && method == "PUT") {
    if (!parsed) return bad_request("body is not JSON");
    state_.set_contacts(*parsed);
    return ok();
  } else if (path == "peers" && method == "PUT") {
    if (!parsed) return bad_request("body is not JSON");
    state_.set_peers(*parsed);
    return ok();
  } else if (path == "override") {
    if (method == "DELETE") {
      overrides_.clear();
      return ok();
    }
    if (method == "POST") {
      if (!parsed) return bad_request("body is not JSON");
      std::string error;
      std::optional<Override> override_ = parse_override(*parsed, error);
      if (!override_) return bad_request(error);
      overrides_.add(std::move(*override_));
      return ok();
    }
  } else if (path == "answer_delay" && method == "POST") {
    const Json* body = object_body();
    // contains() runs before at(), which throws for a missing key. The unsigned test turns away -1
    // and 1.5, while 60000 itself passes. The error text repeats the limit, so change both
    // together.
    constexpr std::uint64_t max_delay_ms = 60'000;
    if (!body || !body->contains("ms") || !body->at("ms").is_number_unsigned() ||
        body->at("ms").get<std::uint64_t>() > max_delay_ms) {
      return bad_request("body must be {\"ms\": 0 to 60000}");
    }
    answer_delay_ = std::chrono::milliseconds(body->at("ms").get<std::uint64_t>());
    return ok();
  } else if (path == "reject_all" && method == "POST") {
    const Json* body = object_body();
    if (!body || !body->contains("enabled") || !body->at("enabled").is_boolean()) {
      return bad_request("body must be {\"enabled\": true|false}");
    }
    reject_all_ = body->at("enabled").get<bool>();
    return ok();
  }
  return empty_response(404);
}

HttpResponse Dispatcher::handle_hub_control(const std::string& method, const std::string& path,
                                            const std::optional<Json>& body) {
  HubState& hub = hub_->state();
  // An absent body, a body that is not an object and a missing member all come back as null. A
  // member whose value is JSON null gives a real pointer and fails the routes' type tests instead.
  auto member = [&](const char* name) -> const Json* {
    if (!body || !body->is_object()) return nullptr;
    auto it = body->find(name);
    return it == body->end() ? nullptr : &*it;
  };

  if (path == "messages" || path == "handshakes") {
    const bool messages = path == "messages";
    if (method == "GET") return json_response(messages ? hub.messages() : hub.handshakes());
    if (method == "DELETE") {
      messages ? hub.clear_messages() : hub.clear_handshakes();
      return ok();
    }
  } else if (path == "routed" && method == "GET") {
    return json_response(hub.routed());
  } else if (path == "connections" && method == "GET") {
    // Asked of the server, not of the state, because the server adds the length of each session's
    // send queue.
    return json_response(hub_->connections());
  } else if (path == "stats" && method == "GET") {
    return json_response(hub.stats());
  } else if (path == "push" && method == "POST") {
    // "count" sends the same text that many times in a row: a burst.
    std::uint64_t count = 1;
    if (const Json* n = member("count")) {
      if (!n->is_number_unsigned() || *n == 0 || *n > MAX_PUSH_COUNT) {
        return bad_request("count must be from 1 to " + std::to_string(MAX_PUSH_COUNT));
      }
      count = n->get<std::uint64_t>();
    }
    // "distinctSenders" gives each copy of a message its own "senderId" (ten
    // hex digits counting up from f000000000): a flood from strangers.
    bool distinct_senders = false;
    if (const Json* d = member("distinctSenders")) {
      if (!d->is_boolean()) return bad_request("distinctSenders must be true or false");
      distinct_senders = d->get<bool>();
    }
    std::string text;
    const Json* message = member("message");
    // A string "text" is sent as it stands, JSON or not, and wins over "message" when both are
    // given. With distinctSenders it is passed over, since an id can be set only in an object; so
    // message points to an object whenever the loop below dereferences it.
    if (const Json* raw = member("text"); raw && raw->is_string() && !distinct_senders) {
      text = raw->get<std::string>();
    } else if (message && message->is_object()) {
      text = dump(*message);
    } else {
      return bad_request(distinct_senders
                             ? "distinctSenders needs {\"message\": object}"
                             : "body must be {\"text\": string} or {\"message\": object}");
    }
    std::size_t sent = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
      if (distinct_senders) {
        // A fresh copy per round, in which any "senderId" already there is replaced. Ten digits
        // and the terminator fit the 16 bytes.
        Json copy = *message;
        char sender[16];
        std::snprintf(sender, sizeof sender, "%010llx",
                      static_cast<unsigned long long>(0xf000000000ULL + i));
        copy["senderId"] = sender;
        text = dump(copy);
      }
      // Overwritten, not summed: the answer tells how many connections were handed the last copy.
      // With 3 authenticated connections and a count of 5 it is 3, although push was given the
      // text five times.
      sent = hub_->push(text);
    }
    return json_response(Json{{"sent", sent}});
  } else if (path == "close" && method == "POST") {
    return json_response(Json{{"closed", hub_->close_all()}});
  } else if (path == "refuse" && method == "POST") {
    const Json* ms = member("ms");
    if (!ms || !ms->is_number_unsigned() || ms->get<std::uint64_t>() > MAX_REFUSE_MS) {
      return bad_request("body must be {\"ms\": N} with N from 0 to " +
                         std::to_string(MAX_REFUSE_MS));
    }
    hub.refuse_for(std::chrono::milliseconds(ms->get<std::uint64_t>()), HubState::Clock::now());
    return ok();
  }
  return empty_response(404);
}

}  // namespace velmora_sim
