#pragma once

#include "Services/Customer/CustomerApp.h"
#include "Services/Customer/CustomerFetchResult.h"

#include "kit/core/Promise.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

struct Brand;
struct Customer;

/// Lets the preview app become any customer's app: fetches a customer by its code, replaces
/// the previous customer's stored content and account, and makes the fetched brand current;
/// signs a user in to the preview service and lists the apps they may preview.
///
/// Main thread, except `customerGeneration`, which any thread may read.
class CustomerService {
public:
    static CustomerService& shared();
    CustomerService() = default;

    /// A customer code goes into a request only when it is 1 to 32 letters, digits, "-" or
    /// "_" (ASCII).
    static bool isValidCustomerCode(const QString& code);

    /// Fetches the customer of `code` and applies it. On success, in this order: every
    /// stored record that belongs to a customer (class summaries, classes with their
    /// routines, exercises, columns and guides, playlists, tracks and their joins, programs,
    /// the account and the subscription) is deleted in one transaction, the customer
    /// generation goes up, and the customer's brand (its identifier for the configured
    /// endpoint set to the code, its fonts corrected) becomes the current brand. Fulfils with
    /// the result (no welcome image yet).
    ///
    /// Rejects with nothing, changing nothing (no data lost, the brand kept), when the code is
    /// not valid (no request is made), the fetch fails, the deletion fails, or a newer call
    /// was made before this one's reply arrived (the newer pick wins whatever the order of
    /// the replies). Downloaded files stay.
    kit::Promise<CustomerFetchResult> fetchAndApplyDynamicCustomer(const QString& code);

    /// Signs in to the preview service. Fulfils with the apps the user may preview in the
    /// server's order (possibly none); rejects with nothing on any failure. Stores nothing.
    kit::Promise<QList<CustomerApp>> authenticate(const QString& email,
                                                  const QString& cleartextPassword);

    /// Server font and icon-set names to the bundle's font names, in place (see
    /// fontNameForAPIFontName and iconNameForAPIIconSet); then a missing bold, italic or bold
    /// italic name becomes the text font's name with "-Bold", "-Italic" or "-BoldItalic"
    /// (none when there is no text font name either).
    static void correctBrandFonts(Brand& brand);
    /// "Helvetica Neue" → "HelveticaNeue", "Futura Medium" → "Futura-Medium", "Josefin Sans"
    /// → "JosefinSans", "Trebuchet MS" → "TrebuchetMS"; any other name as it is.
    static QString fontNameForAPIFontName(const QString& name);
    /// "Thin" → "vl-icons-2"; anything else → "vl-icons-1".
    static QString iconNameForAPIIconSet(const QString& name);

    /// The icon entry "url_76x76@2x", when it is an http or https URL.
    static std::optional<QString> determineIconURL(const Customer& customer);
    /// The welcome-screen entry "url_<size text>" for the launch geometry in portrait; when
    /// there is none for that size, the entry for the default phone's geometry. Only http and
    /// https URLs count.
    static std::optional<QString> determineWelcomeURL(const Customer& customer);

    /// Makes `brand` the current brand; nothing else is applied again.
    static void overrideBrand(std::shared_ptr<const Brand> brand);

    /// The app's name where a text names it (the share text, the settings): the current
    /// brand's app name; for a customer picked in the preview app, whose brand carries none,
    /// the display name of its icon; else the bundle's display name. Main thread.
    static QString appName();

    /// Goes up each time another customer's data replaces the stored content. Work that
    /// stores content fetched from the server (the catalogue sync, the class-detail fetch)
    /// reads it when it starts and drops its reply when it changed by the time it saves.
    quint64 customerGeneration() const { return m_state->generation.load(); }

    /// The stored records of the previous customer, deleted in one transaction; false, with
    /// nothing deleted, when the database refuses. Main thread.
    static bool deleteCustomerContent();

private:
    struct State {
        quint64 latestPick = 0; ///< the number of the newest fetch (main thread)
        std::atomic<quint64> generation = 0;
    };
    /// Replies that arrive after the service is gone find no state and change nothing.
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
