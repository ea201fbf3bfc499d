#include "support/route_paths.h"

QString routePathOf(const std::string& pattern, const QString& value) {
    QString out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            out += QLatin1Char(pattern[++i]);
        } else if (c == '(') {
            int depth = 1;
            while (depth > 0 && ++i < pattern.size()) {
                if (pattern[i] == '\\') ++i;
                else if (pattern[i] == '(') ++depth;
                else if (pattern[i] == ')') --depth;
            }
            out += value;
        } else if (c == '?') {
            out.chop(1);
        } else {
            out += QLatin1Char(c);
        }
    }
    return out;
}
