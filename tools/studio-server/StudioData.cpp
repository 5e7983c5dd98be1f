/*
 * Keeps the server's studios, members, programs, catalogue, passwords and tokens in memory, read
 * from the JSON files of one folder. One mutex guards the shared state: public methods lock it and
 * return copies or shared pointers, while the methods ending in Locked expect the caller to hold
 * it. Tokens and changed passwords are also written to an optional state file, which load and
 * setStateFile lay over the data from the folder. Password hashing, which is slow by design, is
 * done outside the lock.
 */
#include "StudioData.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSaveFile>

namespace {

constexpr int ResetTokenLifetimeSeconds = 3600;

/// The object of a JSON file; an empty object when the file does not exist.
std::optional<QJsonObject> readObject(const QString& path, QString* error) {
    QFile file(path);
    if (!file.exists())
        return QJsonObject{};
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error =
                QStringLiteral("%1: not a JSON object (%2)").arg(path, parseError.errorString());
        return std::nullopt;
    }
    return doc.object();
}

// Draws from the operating system's generator rather than a seeded one, as salts and tokens must
// not be predictable. bounded(256) covers 0 to 255.
QByteArray randomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    for (auto& b : bytes)
        b = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return bytes;
}

// Collects the differences of the whole arrays instead of stopping at the first one, so the time
// taken does not tell how many leading bytes agree. Different lengths return early; stored hashes
// have passed the length check in parsePassword.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// PBKDF2 with SHA-256. The 32 bytes asked for here must match the length that parsePassword
// demands, or stored entries would be refused.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations) {
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, 32);
}

} // namespace

// Reads and checks everything into locals first and takes the lock just for the exchange. Readers
// are not held up by the parsing, and a false return leaves the earlier data in place.
bool StudioData::load(const QString& dir, QString* error) {
    const QDir folder(dir);
    const auto studios = readObject(folder.filePath(QStringLiteral("studios.json")), error);
    const auto members = readObject(folder.filePath(QStringLiteral("members.json")), error);
    const auto programs = readObject(folder.filePath(QStringLiteral("programs.json")), error);
    const auto catalogue = readObject(folder.filePath(QStringLiteral("catalogue.json")), error);
    const auto preview = readObject(folder.filePath(QStringLiteral("preview.json")), error);
    // A missing file passes as an empty object, so a folder without preview.json simply has no
    // preview users. When several files are broken, error holds the message of the last one.
    if (!studios || !members || !programs || !catalogue || !preview)
        return false;

    QList<Studio> studioList;
    for (const auto& value : studios->value(QStringLiteral("studios")).toArray()) {
        const auto o = value.toObject();
        studioList.append({o.value(QStringLiteral("id")).toInteger(),
                           o.value(QStringLiteral("code")).toString(),
                           o.value(QStringLiteral("name")).toString(),
                           o.value(QStringLiteral("app")).toObject()});
    }

    QList<Member> memberList;
    QHash<qint64, PasswordHash> passwords;
    for (const auto& value : members->value(QStringLiteral("members")).toArray()) {
        const auto o = value.toObject();
        Member m;
        m.user = o.value(QStringLiteral("user")).toObject();
        // A token in the file is dropped; the tokens that memberForToken knows come from
        // issueToken or the state file.
        m.user.remove(QStringLiteral("token"));
        m.id = m.user.value(QStringLiteral("id")).toInteger();
        m.customerId = m.user.value(QStringLiteral("customer_id")).toInteger();
        m.email = m.user.value(QStringLiteral("email")).toString();
        m.subscription = o.value(QStringLiteral("subscription")).toObject();
        const auto password = parsePassword(o.value(QStringLiteral("password")).toObject());
        // One incomplete member refuses the whole load. An absent or non-numeric id reads as 0 and
        // is caught here as well.
        if (m.id == 0 || m.email.isEmpty() || !password) {
            if (error)
                *error = QStringLiteral("members.json: a member needs user.id, user.email and a "
                                        "password entry");
            return false;
        }
        passwords.insert(m.id, *password);
        memberList.append(m);
    }

    QHash<qint64, QJsonArray> programsByStudio;
    // The catalogue file names programs but no studios, so the catalogue needs this map to assign
    // its classes. That is why programs are read before it is loaded.
    QHash<qint64, qint64> programCustomers;
    for (const auto& value : programs->value(QStringLiteral("programs")).toArray()) {
        const auto o = value.toObject();
        programsByStudio[o.value(QStringLiteral("customer_id")).toInteger()].append(o);
        programCustomers.insert(o.value(QStringLiteral("id")).toInteger(),
                                o.value(QStringLiteral("customer_id")).toInteger());
    }

    // Loaded into a fresh object, so requests that still hold the previous catalogue are not
    // disturbed.
    auto classes = std::make_shared<StudioCatalogue>();
    if (!classes->load(*catalogue, programCustomers, error))
        return false;

    QList<PreviewUser> previewUsers;
    for (const auto& value : preview->value(QStringLiteral("users")).toArray()) {
        const auto o = value.toObject();
        const auto password = parsePassword(o.value(QStringLiteral("password")).toObject());
        if (!password || o.value(QStringLiteral("email")).toString().isEmpty()) {
            if (error)
                *error = QStringLiteral("preview.json: a user needs an email and a password entry");
            return false;
        }
        QStringList codes;
        for (const auto& code : o.value(QStringLiteral("accounts")).toArray())
            codes.append(code.toString());
        previewUsers.append({o.value(QStringLiteral("email")).toString(), *password, codes});
    }

    std::lock_guard lock(m_mutex);
    m_dir = dir;
    m_studios = studioList;
    m_members = memberList;
    m_passwords = passwords;
    m_programs = programsByStudio;
    m_catalogue = classes;
    // Both pointers start on the same catalogue. setCatalogue replaces just m_catalogue, so the
    // one from the folder stays available through loadedCatalogue.
    m_loadedCatalogue = classes;
    m_previewUsers = previewUsers;
    // Changed passwords and login tokens come back through loadStateLocked if a state file is set.
    // Reset tokens are not stored there, so a reload ends them.
    m_changedPasswords.clear();
    m_tokens.clear();
    m_resetTokens.clear();
    // Must follow the assignment of m_passwords, because changed passwords in the state file take
    // the place of those from members.json.
    loadStateLocked();
    return true;
}

QString StudioData::directory() const {
    std::lock_guard lock(m_mutex);
    return m_dir;
}

// May be called before or after load: load reads the file again after clearing, and a call
// afterwards adds the file's entries to what is in memory.
void StudioData::setStateFile(const QString& path) {
    std::lock_guard lock(m_mutex);
    m_stateFile = path;
    loadStateLocked();
}

QList<StudioData::Studio> StudioData::studios() const {
    std::lock_guard lock(m_mutex);
    return m_studios;
}

// The code is compared exactly, including case, unlike the e-mail addresses below.
std::optional<StudioData::Studio> StudioData::studioByCode(const QString& code) const {
    std::lock_guard lock(m_mutex);
    for (const auto& s : m_studios)
        if (s.code == code)
            return s;
    return std::nullopt;
}

// The default is the first studio in the order of studios.json.
std::optional<StudioData::Studio> StudioData::defaultStudio() const {
    std::lock_guard lock(m_mutex);
    if (m_studios.isEmpty())
        return std::nullopt;
    return m_studios.first();
}

std::optional<StudioData::Member> StudioData::memberById(qint64 id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_members)
        if (m.id == id)
            return m;
    return std::nullopt;
}

// The same address may belong to members of different studios, so the studio is part of the
// search. Case is ignored in the address.
std::optional<StudioData::Member> StudioData::memberByEmail(qint64 customerId,
                                                            const QString& email) const {
    std::lock_guard lock(m_mutex);
    for (const auto& m : m_members)
        if (m.customerId == customerId && m.email.compare(email, Qt::CaseInsensitive) == 0)
            return m;
    return std::nullopt;
}

QList<StudioData::Member> StudioData::members() const {
    std::lock_guard lock(m_mutex);
    return m_members;
}

QJsonArray StudioData::programs(qint64 customerId) const {
    std::lock_guard lock(m_mutex);
    return m_programs.value(customerId);
}

// The shared pointer keeps the catalogue, and the Class pointers taken from it, alive after
// setCatalogue puts another in its place. Before the first load the caller gets an empty catalogue
// instead of null.
std::shared_ptr<const StudioCatalogue> StudioData::catalogue() const {
    std::lock_guard lock(m_mutex);
    return m_catalogue ? m_catalogue : std::make_shared<const StudioCatalogue>();
}

// Takes effect for later calls of catalogue(). A null pointer makes those return an empty
// catalogue.
void StudioData::setCatalogue(std::shared_ptr<const StudioCatalogue> catalogue) {
    std::lock_guard lock(m_mutex);
    m_catalogue = std::move(catalogue);
}

// The catalogue from the folder, whatever setCatalogue has put in use since.
std::shared_ptr<const StudioCatalogue> StudioData::loadedCatalogue() const {
    std::lock_guard lock(m_mutex);
    return m_loadedCatalogue ? m_loadedCatalogue : std::make_shared<const StudioCatalogue>();
}

// nullopt stands for an unknown address as well as a wrong password. A user without accounts gives
// an empty list instead, so callers must keep the two apart.
std::optional<QStringList> StudioData::previewAccounts(const QString& email,
                                                       const QString& password) const {
    // The entry is copied out under the lock and the password derived after its release, so a
    // login does not block other requests for the length of the derivation.
    std::optional<PreviewUser> user;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& u : m_previewUsers)
            if (u.email.compare(email, Qt::CaseInsensitive) == 0)
                user = u;
    }
    if (!user ||
        !constantTimeEqual(derive(password, user->password.salt, user->password.iterations),
                           user->password.hash))
        return std::nullopt;
    return user->codes;
}

bool StudioData::checkPassword(qint64 memberId, const QString& password) const {
    // As in previewAccounts, a copy is taken so that the derivation runs without the lock.
    PasswordHash entry;
    {
        std::lock_guard lock(m_mutex);
        if (!m_passwords.contains(memberId))
            return false;
        entry = m_passwords.value(memberId);
    }
    return constantTimeEqual(derive(password, entry.salt, entry.iterations), entry.hash);
}

void StudioData::setPassword(qint64 memberId, const QString& password) {
    // Hashed before locking. The result is used below without a test, which relies on hashPassword
    // yielding a salt, 32 hash bytes and a positive default for the iterations.
    const auto entry = parsePassword(hashPassword(password));
    std::lock_guard lock(m_mutex);
    m_passwords.insert(memberId, *entry);
    // m_passwords serves the checks, this second map marks what the state file must hold.
    // Passwords that still come from members.json are thus not copied into it.
    m_changedPasswords.insert(memberId, *entry);
    saveStateLocked();
}

// The token is 32 random bytes as 64 hex digits. Memory and state file hold just its digest, so
// the returned text cannot be recovered later. A member may hold several tokens at once, since the
// digest is the key.
QString StudioData::issueToken(qint64 memberId) {
    const QString token = QString::fromLatin1(randomBytes(32).toHex());
    std::lock_guard lock(m_mutex);
    m_tokens.insert(tokenDigest(token), memberId);
    saveStateLocked();
    return token;
}

std::optional<qint64> StudioData::memberForToken(const QString& token) const {
    if (token.isEmpty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto it = m_tokens.constFind(tokenDigest(token));
    if (it == m_tokens.constEnd())
        return std::nullopt;
    return *it;
}

// Stores the digest with its expiry, records the mail and passes it to the handler if one is set.
// Reset tokens are not written to the state file, so they end with the process.
QString StudioData::issueResetToken(qint64 memberId, const QString& appScheme) {
    const QString token = QString::fromLatin1(randomBytes(24).toHex());
    std::lock_guard lock(m_mutex);
    m_resetTokens.insert(tokenDigest(token), {memberId, QDateTime::currentDateTimeUtc().addSecs(
                                                            ResetTokenLifetimeSeconds)});
    // Stays empty when no member has this id.
    QString email;
    for (const auto& m : m_members)
        if (m.id == memberId)
            email = m.email;
    const ResetMail mail{email, appScheme, token,
                         QStringLiteral("%1://reset/%2").arg(appScheme, token)};
    m_resetMails.append(mail);
    // The handler runs while m_mutex is held. It should be quick and must not call the locking
    // methods of this object.
    if (m_resetMailHandler)
        m_resetMailHandler(mail);
    return token;
}

void StudioData::setResetMailHandler(std::function<void(const ResetMail&)> handler) {
    std::lock_guard lock(m_mutex);
    m_resetMailHandler = std::move(handler);
}

std::optional<qint64> StudioData::consumeResetToken(const QString& token) {
    std::lock_guard lock(m_mutex);
    const auto it = m_resetTokens.find(tokenDigest(token));
    if (it == m_resetTokens.end())
        return std::nullopt;
    // Copied before the erase, which invalidates the iterator.
    const ResetToken reset = *it;
    // Erased before the expiry test, so a token works once and an expired one is cleared away when
    // it is tried. One issued at 10:00:00 is accepted up to 11:00:00.
    m_resetTokens.erase(it);
    if (reset.expires < QDateTime::currentDateTimeUtc())
        return std::nullopt;
    return reset.memberId;
}

QList<StudioData::ResetMail> StudioData::resetMails() const {
    std::lock_guard lock(m_mutex);
    return m_resetMails;
}

// Makes a new 16-byte salt per call, so the same password gives different entries. The keys and
// encodings, base64 for the salt and hex for the hash, are those parsePassword reads and
// saveStateLocked writes.
QJsonObject StudioData::hashPassword(const QString& password, int iterations) {
    const QByteArray salt = randomBytes(16);
    return {{QStringLiteral("salt"), QString::fromLatin1(salt.toBase64())},
            {QStringLiteral("iterations"), iterations},
            {QStringLiteral("pbkdf2_sha256"),
             QString::fromLatin1(derive(password, salt, iterations).toHex())}};
}

std::optional<StudioData::PasswordHash> StudioData::parsePassword(const QJsonObject& entry) {
    PasswordHash p;
    p.salt = QByteArray::fromBase64(entry.value(QStringLiteral("salt")).toString().toLatin1());
    p.iterations = entry.value(QStringLiteral("iterations")).toInt();
    p.hash =
        QByteArray::fromHex(entry.value(QStringLiteral("pbkdf2_sha256")).toString().toLatin1());
    // Missing fields arrive as empty or 0 and are refused here. A hash of another length could not
    // match what derive returns.
    if (p.salt.isEmpty() || p.iterations <= 0 || p.hash.size() != 32)
        return std::nullopt;
    return p;
}

// The digest is the lookup key of the token tables, so it must come out the same each time and
// carries no salt. As hex it can also serve as a JSON key.
QByteArray StudioData::tokenDigest(const QString& token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The caller holds m_mutex. Entries are added to the maps and replace those with the same key; a
// file that cannot be read is passed over silently and changes nothing.
void StudioData::loadStateLocked() {
    if (m_stateFile.isEmpty())
        return;
    const auto state = readObject(m_stateFile, nullptr);
    if (!state)
        return;
    const auto tokens = state->value(QStringLiteral("tokens")).toObject();
    // The keys in the file are digests already and must not be hashed again.
    for (auto it = tokens.begin(); it != tokens.end(); ++it)
        m_tokens.insert(it.key().toLatin1(), it.value().toInteger());
    const auto passwords = state->value(QStringLiteral("passwords")).toObject();
    for (auto it = passwords.begin(); it != passwords.end(); ++it)
        if (const auto p = parsePassword(it.value().toObject())) {
            m_passwords.insert(it.key().toLongLong(), *p);
            // Entered here too, because saveStateLocked rewrites the whole file from this map and
            // would otherwise lose earlier changes at the next save.
            m_changedPasswords.insert(it.key().toLongLong(), *p);
        }
}

// The caller holds m_mutex. The complete state is written on each change; without a state file it
// lives in memory alone.
void StudioData::saveStateLocked() const {
    if (m_stateFile.isEmpty())
        return;
    QJsonObject tokens;
    for (auto it = m_tokens.begin(); it != m_tokens.end(); ++it)
        tokens.insert(QString::fromLatin1(it.key()), it.value());
    QJsonObject passwords;
    for (auto it = m_changedPasswords.begin(); it != m_changedPasswords.end(); ++it)
        passwords.insert(
            QString::number(it.key()),
            QJsonObject{{QStringLiteral("salt"), QString::fromLatin1(it->salt.toBase64())},
                        {QStringLiteral("iterations"), it->iterations},
                        {QStringLiteral("pbkdf2_sha256"), QString::fromLatin1(it->hash.toHex())}});
    QDir().mkpath(QFileInfo(m_stateFile).absolutePath());
    // QSaveFile writes to a temporary file and puts it in place at commit, so an interrupted write
    // leaves the previous state readable.
    QSaveFile file(m_stateFile);
    // A failure is not reported: the change holds in memory but is not on disk.
    if (!file.open(QIODevice::WriteOnly))
        return;
    // Set before the content is written, so the digests and password hashes are readable by the
    // owner alone from the start.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("tokens"), tokens},
                                         {QStringLiteral("passwords"), passwords}})
                   .toJson());
    file.commit();
}
