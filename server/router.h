#pragma once

// The routes of the local backend, as the route modules register them: each goes to httplib's own
// table (which routes the requests and cannot be read back) and to a list that can, so that the
// test control can answer which routes the server holds (GET /__control/routes) and a test can
// walk every one of them.
#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

class Router {
public:
    struct Route {
        std::string method;
        std::string pattern; // the regular expression httplib matches the decoded path with
    };

    explicit Router(httplib::Server& http) : m_http(http) {}
    Router(const Router&) = delete;
    Router& operator=(const Router&) = delete;

    Router& Get(const std::string& pattern, httplib::Server::Handler handler) {
        return add("GET", pattern, [&] { m_http.Get(pattern, std::move(handler)); });
    }
    Router& Post(const std::string& pattern, httplib::Server::Handler handler) {
        return add("POST", pattern, [&] { m_http.Post(pattern, std::move(handler)); });
    }
    Router& Put(const std::string& pattern, httplib::Server::Handler handler) {
        return add("PUT", pattern, [&] { m_http.Put(pattern, std::move(handler)); });
    }
    Router& Patch(const std::string& pattern, httplib::Server::Handler handler) {
        return add("PATCH", pattern, [&] { m_http.Patch(pattern, std::move(handler)); });
    }
    Router& Delete(const std::string& pattern, httplib::Server::Handler handler) {
        return add("DELETE", pattern, [&] { m_http.Delete(pattern, std::move(handler)); });
    }
    Router& Options(const std::string& pattern, httplib::Server::Handler handler) {
        return add("OPTIONS", pattern, [&] { m_http.Options(pattern, std::move(handler)); });
    }

    // What is set on the server as a whole passes straight on.
    void set_error_handler(httplib::Server::HandlerWithResponse handler) { m_http.set_error_handler(std::move(handler)); }
    void set_exception_handler(httplib::Server::ExceptionHandler handler) {
        m_http.set_exception_handler(std::move(handler));
    }
    void set_pre_routing_handler(httplib::Server::HandlerWithResponse handler) {
        m_http.set_pre_routing_handler(std::move(handler));
    }
    void set_post_routing_handler(httplib::Server::Handler handler) { m_http.set_post_routing_handler(std::move(handler)); }
    void set_payload_max_length(std::size_t length) { m_http.set_payload_max_length(length); }

    // Every route registered, in the order httplib tries them for its method.
    const std::vector<Route>& routes() const { return m_routes; }

private:
    template <class Register>
    Router& add(const char* method, const std::string& pattern, Register&& registerOnServer) {
        registerOnServer();
        m_routes.push_back(Route{method, pattern});
        return *this;
    }

    httplib::Server& m_http;
    std::vector<Route> m_routes;
};
