/*
 * Stores the parts of an error and joins them into text_ on the first getText(), which what() goes
 * through too; later calls return the same string.
 */
#include "core/exception.h"

#include <locale>
#include <sstream>

xException::xException(int code, const std::string& message, const std::string& context,
                       const char* file, int line)
    : line_(line), code_(code), message_(message), context_(context), file_(file ? file : "") {}

// The copy renders its own text when asked.
xException::xException(const xException& other)
    : std::exception(),
      line_(other.line_),
      code_(other.code_),
      message_(other.message_),
      context_(other.context_),
      file_(other.file_) {}

xException::~xException() = default;

// The pointer leads into the string getText() returns, so it must not be used after the exception
// is gone.
const char* xException::what() const noexcept { return getText().c_str(); }

const std::string& xException::getText() const {
    // The fixed prefix keeps a rendered text from being empty, so empty can mean not rendered yet.
    if (!text_.empty()) return text_;
    std::ostringstream out;
    // The classic locale keeps digits ungrouped: code 12345 prints as 12345 whatever the global
    // locale is.
    out.imbue(std::locale::classic());
    out << "xLib EXCEPTION(" << code_ << "): " << message_ << " in " << context_;
    if (line_ > 0) out << " at " << file_ << " (line " << line_ << ")";
    text_ = out.str();
    return text_;
}

int xException::getCode() const { return code_; }
const std::string& xException::getContext() const { return context_; }
const std::string& xException::getFile() const { return file_; }
int xException::getLine() const { return line_; }
const std::string& xException::getMessage() const { return message_; }
