#pragma once

/// Whether a mail can be sent from the app: the desktop names a program for `mailto:` links
/// (kit::MailComposer). The settings' feedback row and the unlock screen's mail button ask
/// it. The composition root holds one; a test registers its own on its root. Main thread.
class MailCapability {
public:
    MailCapability() = default;
    virtual ~MailCapability() = default;
    MailCapability(const MailCapability&) = delete;
    MailCapability& operator=(const MailCapability&) = delete;

    /// The composition root's instance.
    static MailCapability& shared();

    virtual bool canSendMail() const;
};
