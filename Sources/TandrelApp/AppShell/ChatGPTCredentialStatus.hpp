#pragma once

namespace tandrel {

// What the application state mirrors of the ChatGPT sign-in; the authentication manager of the
// cloud-access subsystem implements it.
class ChatGPTCredentialStatus {
public:
    virtual ~ChatGPTCredentialStatus() = default;

    // A usable credential is held.
    virtual bool isAuthenticated() const = 0;
    // A credential failure is recorded and not yet resolved.
    virtual bool hasCredentialFailure() const = 0;
};

}  // namespace tandrel
