#pragma once

#include "Services/Storage/ServerDateRecord.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

/// The stored copy of the member's subscription at the studio: one row at most, replaced
/// (deleted and inserted, never updated) at every successful fetch.
class Subscription : public ServerDateRecord {
public:
    static const kit::RecordClass& staticRecordClass();
    const kit::RecordClass& recordClass() const override { return staticRecordClass(); }

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& v) { m_identifier = v; }
    std::optional<double> price() const { return m_price; }
    void setPrice(const std::optional<double>& v) { m_price = v; }
    std::optional<QString> currency() const { return m_currency; }
    void setCurrency(const std::optional<QString>& v) { m_currency = v; }
    std::optional<double> userPrice() const { return m_userPrice; }
    void setUserPrice(const std::optional<double>& v) { m_userPrice = v; }
    std::optional<QString> userCurrency() const { return m_userCurrency; }
    void setUserCurrency(const std::optional<QString>& v) { m_userCurrency = v; }
    std::optional<QString> userCurrencySymbol() const { return m_userCurrencySymbol; }
    void setUserCurrencySymbol(const std::optional<QString>& v) { m_userCurrencySymbol = v; }
    std::optional<QString> status() const { return m_status; }
    void setStatus(const std::optional<QString>& v) { m_status = v; }
    /// When the current period ends; stored as seconds since 1970.
    QDateTime expiry() const { return m_expiry; }
    void setExpiry(const QDateTime& v) { m_expiry = v; }
    /// The server's clock when it answered; stored as seconds since 1970.
    QDateTime serverTime() const { return m_serverTime; }
    void setServerTime(const QDateTime& v) { m_serverTime = v; }
    std::optional<qint64> pauseMonthsLeft() const { return m_pauseMonthsLeft; }
    void setPauseMonthsLeft(const std::optional<qint64>& v) { m_pauseMonthsLeft = v; }
    /// Local time of the insert; stored as date text.
    QDateTime createdAt() const { return m_createdAt; }
    void setCreatedAt(const QDateTime& v) { m_createdAt = v; }

protected:
    bool willInsert() override;

private:
    QString m_identifier;
    std::optional<double> m_price;
    std::optional<QString> m_currency;
    std::optional<double> m_userPrice;
    std::optional<QString> m_userCurrency;
    std::optional<QString> m_userCurrencySymbol;
    std::optional<QString> m_status;
    QDateTime m_expiry;
    QDateTime m_serverTime;
    std::optional<qint64> m_pauseMonthsLeft;
    QDateTime m_createdAt;
};
