#pragma once
// Failures that reach the page that started an action.
//
// Every failure is a std::exception whose what() is UTF-8 text for the user; ApiException
// carries the backend's status as well. errorText() turns any caught failure into the text
// a page shows.
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

class ApiException : public std::exception {
public:
    ApiException(int statusCode, QString message)
        : statusCode(statusCode), message(std::move(message)), _what(this->message.toStdString()) {}
    const char* what() const noexcept override { return _what.c_str(); }

    int statusCode;
    QString message;

private:
    std::string _what;
};

// A request that got no answer: refused connection, name resolution, TLS, an abort.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// An answer whose bytes or shape cannot be read: bad charset, a list where an object is
// required, a text where a number must stand.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

// An id that cannot stand as a path segment (empty, "." or ".."): the request is not sent.
class InvalidIdError : public std::invalid_argument {
public:
    explicit InvalidIdError(const QString& id)
        : std::invalid_argument(
              QStringLiteral("无效的 ID「%1」：不能用作请求路径").arg(id).toStdString()) {}
};

// The text a page shows for a failure: an ApiException's message, any other failure's text.
QString errorText(const std::exception& e);
QString errorText(const std::exception_ptr& e);

// A file that could not be written where the user asked.
class FileSaveError : public std::runtime_error {
public:
    explicit FileSaveError(const QString& text) : std::runtime_error(text.toStdString()) {}
};
