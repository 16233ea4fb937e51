// SQLite's result codes as an enumeration with their names, for the store's logs.
#pragma once

#include <cstdint>
#include <string_view>

namespace tf {

// SQLite's result codes, primary and extended, with SQLite's values.
enum class Result_Code : std::int32_t {
    // Ok is not the only code for success: Row, Done and the two Ok_ codes further down differ
    // from it, so a comparison with Ok alone counts them as failures.
    Ok = 0,
    Error = 1,
    Internal = 2,
    Perm = 3,
    Abort = 4,
    Busy = 5,
    Locked = 6,
    NoMem = 7,
    ReadOnly = 8,
    Interrupt = 9,
    IOErr = 10,
    Corrupt = 11,
    NotFound = 12,
    Full = 13,
    CantOpen = 14,
    Protocol = 15,
    Empty = 16,
    Schema = 17,
    TooBig = 18,
    Constraint = 19,
    Mismatch = 20,
    Misuse = 21,
    NoLFS = 22,
    Auth = 23,
    Format = 24,
    Range = 25,
    NotADB = 26,
    Notice = 27,
    Warning = 28,
    // sqlite3_step answers Row while a row is ready to read and Done once there are no more.
    // Neither is an error, so code that steps a statement has to turn Done into Ok before it
    // returns a Result_Code.
    Row = 100,
    Done = 101,
    // From here on the codes are extended ones: the low byte is the primary code and the bits
    // above it number the detail. 257 is 1 + 1*256, a kind of Error, and 522 is 10 + 2*256, a kind
    // of IOErr.
    Error_Missing_Collseq = 257,
    Error_Retry = 513,
    Error_Snapshot = 769,
    IOErr_Read = 266,
    IOErr_Short_Read = 522,
    IOErr_Write = 778,
    IOErr_Fsync = 1034,
    IOErr_Dir_Fsync = 1290,
    IOErr_Truncate = 1546,
    IOErr_Fstat = 1802,
    IOErr_Unlock = 2058,
    IOErr_Rdlock = 2314,
    IOErr_Delete = 2570,
    IOErr_Blocked = 2826,
    IOErr_Nomem = 3082,
    IOErr_Access = 3338,
    IOErr_Checkreservedlock = 3594,
    IOErr_Lock = 3850,
    IOErr_Close = 4106,
    IOErr_Dir_Close = 4362,
    IOErr_Shmopen = 4618,
    IOErr_Shmsize = 4874,
    IOErr_Shmlock = 5130,
    IOErr_Shmmap = 5386,
    IOErr_Seek = 5642,
    IOErr_Delete_Noent = 5898,
    IOErr_Mmap = 6154,
    IOErr_Gettemppath = 6410,
    IOErr_Convpath = 6666,
    IOErr_Vnode = 6922,
    IOErr_Auth = 7178,
    IOErr_Begin_Atomic = 7434,
    IOErr_Commit_Atomic = 7690,
    IOErr_Rollback_Atomic = 7946,
    IOErr_Data = 8202,
    IOErr_Corruptfs = 8458,
    Locked_Sharedcache = 262,
    Locked_Vtab = 518,
    Busy_Recovery = 261,
    Busy_Snapshot = 517,
    Busy_Timeout = 773,
    CantOpen_Notempdir = 270,
    CantOpen_Isdir = 526,
    CantOpen_Fullpath = 782,
    CantOpen_Convpath = 1038,
    CantOpen_Dirtywal = 1294,
    CantOpen_Symlink = 1550,
    Corrupt_Vtab = 267,
    Corrupt_Sequence = 523,
    Corrupt_Index = 779,
    ReadOnly_Recovery = 264,
    ReadOnly_Cantlock = 520,
    ReadOnly_Rollback = 776,
    ReadOnly_Dbmoved = 1032,
    ReadOnly_Cantinit = 1288,
    ReadOnly_Directory = 1544,
    Abort_Rollback = 516,
    Constraint_Check = 275,
    Constraint_Commithook = 531,
    Constraint_Foreignkey = 787,
    Constraint_Function = 1043,
    Constraint_Notnull = 1299,
    Constraint_Primarykey = 1555,
    Constraint_Trigger = 1811,
    Constraint_Unique = 2067,
    Constraint_Vtab = 2323,
    Constraint_Rowid = 2579,
    Constraint_Pinned = 2835,
    Constraint_Datatype = 3091,
    Notice_Recover_Wal = 283,
    Notice_Recover_Rollback = 539,
    Warning_Autoindex = 284,
    Auth_User = 279,
    // The low byte of these two is 0, so they belong to Ok although they are not equal to it.
    Ok_Load_Permanently = 256,
    Ok_Symlink = 512,
};
std::string_view enum_name(Result_Code rc);  // "Ok", "Busy", "Constraint_Primarykey", ...
// The enumeration has a fixed underlying type, so a code without an enumerator here is still a
// valid value and keeps its number through the cast.
inline Result_Code to_result_code(int rc) {
    return static_cast<Result_Code>(rc);
}
// Whether SQLite found the file itself damaged: malformed pages, or no database at all.
inline bool result_is_damage(Result_Code rc) {
    // The mask drops the detail, so extended codes count as well: Corrupt_Index is 779 = 3*256 +
    // 11, which leaves 11, Corrupt.
    const std::int32_t primary = static_cast<std::int32_t>(rc) & 0xff;
    return primary == static_cast<std::int32_t>(Result_Code::Corrupt) ||
           primary == static_cast<std::int32_t>(Result_Code::NotADB);
}

// Whether another connection holds the store (an import's transaction): the store writer
// waits for it, so it is no failure to log as an error.
inline bool result_is_busy(Result_Code rc) {
    // Masked so that the detailed codes match too: Busy_Snapshot, 517, leaves 5 and
    // Locked_Sharedcache, 262, leaves 6.
    const std::int32_t primary = static_cast<std::int32_t>(rc) & 0xff;
    return primary == static_cast<std::int32_t>(Result_Code::Busy) ||
           primary == static_cast<std::int32_t>(Result_Code::Locked);
}

}  // namespace tf
