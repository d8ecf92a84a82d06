/*
 * Declares the QML-facing objects behind the contact, join and membership dialogs. Each exposes
 * read-only properties refreshed through one or two change signals, plus Q_INVOKABLE wrappers that
 * start a coroutine and drop its task. QML therefore sees outcomes only through the properties and
 * toastRequested, while C++ callers can await the task methods directly. When no session is set
 * with setSession, the one SessionController::of finds for the object is used.
 */
#pragma once

#include "sessioncontroller.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

namespace wendox {

class SessionController;

// The Support, Feedback and Refer & Earn dialogs: one form of three fields
// (the user's own e-mail, read-only; subject; message) with texts per kind.
class ContactForm : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    Q_PROPERTY(QString subjectLabel READ subjectLabel NOTIFY textsChanged)
    Q_PROPERTY(QString subjectPlaceholder READ subjectPlaceholder NOTIFY textsChanged)
    Q_PROPERTY(QString messagePlaceholder READ messagePlaceholder NOTIFY textsChanged)
    Q_PROPERTY(QString submitText READ submitText NOTIFY textsChanged)
    Q_PROPERTY(QString thanksText READ thanksText NOTIFY textsChanged)
    Q_PROPERTY(QString email READ email NOTIFY stateChanged)
    Q_PROPERTY(QString subject MEMBER m_subject NOTIFY stateChanged)
    Q_PROPERTY(QString message MEMBER m_message NOTIFY stateChanged)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY stateChanged)
    Q_PROPERTY(bool submitting READ submitting NOTIFY stateChanged)
    Q_PROPERTY(bool sent READ sent NOTIFY stateChanged)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)

public:
    explicit ContactForm(QObject *parent = nullptr);
    void setSession(SessionController *session) { m_session = session; }

    QString kind() const { return m_kind; }
    // Switches every text and the endpoint the next send posts to; what was typed so far is kept.
    void setKind(const QString &kind);
    QString title() const;
    QString subjectLabel() const;
    QString subjectPlaceholder() const;
    QString messagePlaceholder() const;
    QString submitText() const;
    QString thanksText() const;
    // The message shown when a failed answer carries no error text of its own.
    QString fallbackError() const;
    QString email() const;
    // True only when nothing is being sent and the e-mail, subject and message are all non-blank
    // after trimming.
    bool canSubmit() const;
    bool submitting() const { return m_submitting; }
    bool sent() const { return m_sent; }
    QString error() const { return m_error; }

    // The task is dropped, so the outcome arrives only through sent and error.
    Q_INVOKABLE void submit() { send(); }
    // After the thank-you: an empty form again.
    Q_INVOKABLE void reset();
    QCoro::Task<bool> send();

Q_SIGNALS:
    void textsChanged();
    // One signal for the fields, e-mail, canSubmit, submitting, sent and error, so QML re-reads
    // all of them on any change.
    void stateChanged();

private:
    SessionController *session() const;
    bool finish(bool ok, const QString &error);

    // Held by QPointer: a destroyed session reads as null and session() falls back to
    // SessionController::of.
    QPointer<SessionController> m_session;
    QString m_kind = QStringLiteral("support");
    // Written by QML through the MEMBER property, which emits stateChanged, so canSubmit is
    // re-read as the user types.
    QString m_subject;
    QString m_message;
    bool m_submitting = false;
    bool m_sent = false;
    QString m_error;
};

// The join dialog: find an organisation by name (and business number), ask to
// join it, and see or revoke one's own applications.
class JoinOrganisation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(QVariantList applications READ applications NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool searched READ searched NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit JoinOrganisation(QObject *parent = nullptr);
    void setSession(SessionController *session) { m_session = session; }

    QVariantList results() const { return m_results; }
    QVariantList applications() const { return m_applications; }
    bool busy() const { return m_busy; }
    bool searched() const { return m_searched; }
    QString error() const { return m_error; }

    // Search, join and revoke are ignored while busy; loadApplications is not.
    Q_INVOKABLE void search(const QString &name, const QString &businessNumber)
    {
        find(name, businessNumber);
    }
    Q_INVOKABLE void join(const QString &organisationId, const QString &name, const QString &message)
    {
        requestToJoin(organisationId, name, message);
    }
    Q_INVOKABLE void loadApplications() { fetchApplications(); }
    Q_INVOKABLE void revoke(const QString &applicationId) { revokeApplication(applicationId); }

    QCoro::Task<> find(QString name, QString businessNumber);
    QCoro::Task<bool> requestToJoin(QString organisationId, QString name, QString message);
    QCoro::Task<> fetchApplications();
    QCoro::Task<bool> revokeApplication(QString applicationId);

Q_SIGNALS:
    void changed();
    void toastRequested(const QString &kind, const QString &message);

private:
    SessionController *session() const;
    void setBusy(bool busy);

    QPointer<SessionController> m_session;
    QVariantList m_results;
    QVariantList m_applications;
    // One flag shared by search, join and revoke.
    bool m_busy = false;
    // Set once the first search answer arrives, so an empty result list can be told apart from no
    // search yet.
    bool m_searched = false;
    QString m_error;
};

// The user menu's "Active Organisation" rows, loaded when the menu opens.
class OrganisationMemberships : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    explicit OrganisationMemberships(QObject *parent = nullptr);
    void setSession(SessionController *session) { m_session = session; }

    QVariantList rows() const { return m_rows; }
    bool loading() const { return m_loading; }
    // Dropped while a load is already running.
    Q_INVOKABLE void load() { fetch(); }
    QCoro::Task<> fetch();

Q_SIGNALS:
    void changed();

private:
    void apply(bool ok, const QByteArray &body);

    QPointer<SessionController> m_session;
    // Each row is a map holding organisationId and name.
    QVariantList m_rows;
    bool m_loading = false;
};

} // namespace wendox
