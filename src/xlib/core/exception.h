#pragma once
// The library's one exception type. what() renders, once and lazily:
//   xLib EXCEPTION(<code>): <message> in <context>[ at <file> (line <line>)]
// The location part appears only for a line above 0. Texts are bytes (GBK).
#include <exception>
#include <string>

class xException : public std::exception {
public:
    xException(int code, const std::string& message, const std::string& context, const char* file,
               int line);
    xException(const xException& other);
    xException& operator=(const xException&) = delete;
    ~xException() override;

    const char* what() const noexcept override;
    virtual const std::string& getText() const;
    virtual int getCode() const;
    virtual const std::string& getContext() const;
    virtual const std::string& getFile() const;
    virtual int getLine() const;
    virtual const std::string& getMessage() const;

private:
    int line_;
    int code_;
    std::string message_;
    std::string context_;
    std::string file_;
    mutable std::string text_;  // rendered on first request
};
