/*
 * Takes the password from one line of standard input when --password-stdin is given, otherwise
 * from FENNICK_PASSWORD. If either source is missing, it prints how to give the password and
 * returns nullopt. Otherwise both strings are widened into Credentials.
 */
#include "credentials.h"

std::optional<Credentials> ReadCredentials(CliIo& io, const std::string& user, bool passwordFromStdin) {
    std::optional<std::string> password;
    if (passwordFromStdin) {
        password = io.ReadLine();
        if (!password) {
            io.Error("--password-stdin given, but standard input holds no password line");
            return std::nullopt;
        }
    } else {
        password = io.env("FENNICK_PASSWORD");
        if (!password) {
            io.Error("a password is needed: give it on standard input with --password-stdin, or in FENNICK_PASSWORD");
            return std::nullopt;
        }
    }
    return Credentials{Widen(user), Widen(*password)};
}
