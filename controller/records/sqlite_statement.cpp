/*
 * Prepares statements and runs result-less SQL, logging SQLite's error text on failure.
 */
#include "controller/records/sqlite_statement.h"

#include "shell/log.h"

CStatement::CStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr) != SQLITE_OK) {
        LogError(L"%s: cannot prepare a statement: %hs", L"CStatement", sqlite3_errmsg(db));
        // Left null on failure, so Ok() is false and callers must check it before stepping.
        m_stmt = nullptr;
    }
}

bool ExecSql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK) return true;
    LogError(L"%s: %hs failed: %hs", L"ExecSql", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}
