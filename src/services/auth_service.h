#pragma once
#include <QString>

#include <qcoro/qcorotask.h>

#include "core/api_client.h"
#include "models/json.h"

// The signed-in user. The sign-in only needs it to exist, so it keeps nothing.
class User {
public:
    static User fromJson(const Json& o);
};

class AuthService {
public:
    explicit AuthService(ApiClient& client) : client(client) {}

    // Signs in and stores both tokens; fails with ApiException(401, "登录失败：未返回令牌")
    // when the answer holds no token.
    QCoro::Task<User> login(QString email, QString password);
    QCoro::Task<> logout();

    ApiClient& client;
};
