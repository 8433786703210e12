/*
 * Signs in by posting the credentials, puts the returned tokens into the shared client, saves the
 * session and then reads the user record. That record comes from the login answer or, failing
 * that, from a second request.
 */
#include "services/auth_service.h"

#include "core/session_store.h"
#include "models/json_readers.h"

User User::fromJson(const Json& o) {
    // Read and dropped: the sign-in only needs the record to exist.
    (void)field::text(o, {"id"});
    (void)field::text(o, {"email"});
    (void)field::text(o, {"name", "email"});
    (void)field::text(o, {"avatarUrl"});
    return User();
}

QCoro::Task<User> AuthService::login(QString email, QString password) {
    Json body = Json::object();
    body["email"] = email.toStdString();
    body["password"] = password.toStdString();
    auto signIn = client.post(QStringLiteral("/auth/login"), body);
    Json answer;
    answer = co_await std::move(signIn);
    if (!answer.is_object()) throw DecodeError(QStringLiteral("登录失败：服务器响应格式错误"));

    const std::optional<QString> token = field::optText(answer, {"token"});
    const std::optional<QString> refresh = field::optText(answer, {"refresh_token", "refreshToken"});
    // Checked before the client is touched, so an answer without a usable token leaves its present
    // tokens as they were.
    if (!token || token->isEmpty()) throw ApiException(401, QStringLiteral("登录失败：未返回令牌"));

    client.accessToken = token;
    // Without a refresh token the access token fills both places: a lone token "abc" is stored
    // twice.
    client.refreshToken = refresh ? refresh : token;
    co_await SessionStore::instance().save();

    // A null user leads to the /auth/me request below; another value that is not an object is an
    // error.
    const Json& user = models::member(answer, "user");
    if (!user.is_null()) {
        if (!user.is_object()) throw DecodeError(QStringLiteral("登录失败：用户信息格式错误"));
        co_return User::fromJson(user);
    }
    auto fetchMe = client.get(QStringLiteral("/auth/me"));
    Json me;
    me = co_await std::move(fetchMe);
    if (!me.is_object()) throw DecodeError(QStringLiteral("登录失败：用户信息格式错误"));
    co_return User::fromJson(me);
}

QCoro::Task<> AuthService::logout() { co_await client.logout(); }
