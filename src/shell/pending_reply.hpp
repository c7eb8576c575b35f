#pragma once
// A page's call waiting for its answer. Main thread only.
#include <webkit2/webkit2.h>

#include <string>

#include "records/decode.hpp"

namespace vistrel {

// A page's pending call: its reply object and the script context it came from.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    void send(const Json& body) {
        std::string text = body.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

}  // namespace vistrel
