// Local-column values in the store: the loads and puts of local columns and
// submatrices that the kernel hands the driver (LC_Load and SM_Load through
// the get entry, the environment's puts of columns and submatrices through
// the put entry).
//
// A column is found by its id (LC_GetId, the id of its AoLocalColumn
// instance): its row in SVCLC says the data type, the number of raw values,
// the representation, the flags and the generation parameters; its values
// are blocks in SVCVAL, joined in the order of SEQ (the stored form of
// odsqlite_store.h, little-endian).  Numeric values are moved in one piece
// between the store and the column's own buffer, without a conversion per
// value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ivrel_local_column.h"
#include "ivrel_submatrix.h"
#include "store_connection.h"

namespace odsqlite::driver {

// Fills the column from its stored row: data type, raw values (which mark
// it loaded and register it with the memory budget), representation,
// generation parameters, flags or global flag.  A row stored with its count
// alone gives the type, the count without values and the rest.  A view
// column takes the window of the stored points it shows (from its first
// point its number of points, as far as they reach), with their flags;
// of values of one size only the window's bytes are read.  False after a report: a
// column without id (AO_NO_ID), one whose values the store does not hold
// (AO_NOT_FOUND; also for every column of a store made before the table
// SVCLC), stored values that are not what their row says (AO_SVCTABLE_ERROR).
// Throws SqlError.
bool load_column(Connection &connection, LocalColumn *column);

// Loads every column of the submatrix that is not loaded, as load_column
// does.  Every column is tried; false after the reports when one failed.
// Throws SqlError.
bool load_submatrix(Connection &connection, SubMat *submatrix);

// Writes the column in one transaction (part of a commit's): mode bit 1
// deletes its row and values; bits 2 (insert) and 8 (update) write them.  A
// loaded column writes its raw values, representation, generation
// parameters and flags (a global flag when all points share one), and
// refreshes the copies that a put of its own AoLocalColumn instance may
// have left in the instance's row, which a reload would prefer: the copy
// of older values in the "values" column is cleared, the generation
// parameters are written anew; a column that is not loaded keeps a row
// the store holds (its values did not change in memory), else writes its
// row with the count alone.  False after
// a report: no id (AO_NO_ID), no mode bit 1, 2 or 8 (AO_NOT_IMPLEMENTED), no
// data type (AO_INVALID_DATATYPE), values of a type the store does not keep
// (AO_NOT_IMPLEMENTED), packed values shorter than their count
// (AO_WRONG_ARGUMENTS).  The first write of values into a store without
// SVCLC adds it.  Throws SqlError.
bool put_column(Connection &connection, LocalColumn *column, int32_t mode);

// Writes every column of the submatrix as put_column does, in one
// transaction; a delete also takes out the stored columns of the
// submatrix's own instance (SVCLC.SMID) that are no longer among its
// columns.  A view column is merged into the column it shows, which must
// be found (a lookup that fails fails the put: AO_EVENT naming the column);
// when the put fails or throws, the columns it merged into get their
// values and flags back in memory as the store rolls back (one that cannot
// take them back, or that the put loaded, drops its values so that the
// next read loads them).  Throws SqlError.
bool put_submatrix(Connection &connection, SubMat *submatrix, int32_t mode);

// Takes out the stored values of a removed instance, which its own put of
// the removal reaches also when its submatrix or column could not be had:
// for an instance of an AoSubmatrix element those of every column stored
// for it (SVCLC.SMID), for one of an AoLocalColumn element its own
// (SVCLC.LCID); nothing for others or in a store without SVCLC.  Part of
// the caller's transaction.  Throws SqlError.
void forget_stored_values(Connection &connection, int32_t base_id, int64_t id);

// The largest block of values one SVCVAL row holds (values beyond it take
// several rows).  The default is 256 MiB, at most SQLite's length limit;
// 0 gives the default back.  For tests of long values.
void set_value_block_bytes(size_t bytes) noexcept;

// The flags of points that the puts of view columns have gone through
// since the program started (the flags of the columns they merge into, and
// their own): an append to a column whose points all have flag 15, of
// points flagged 15, goes through its own points' flags alone.  For tests.
uint64_t put_flag_points() noexcept;

// The bytes of stored values that loads of columns have read since the
// program started: an append of points to a stored column that is not
// loaded reads none.  For tests.
uint64_t read_value_bytes() noexcept;

// The statements the column puts and loads have prepared since the program
// started: a connection keeps those of an append, so that appending in
// portions prepares them on the first portion alone.  For tests.
uint64_t column_statements_prepared() noexcept;

}  // namespace odsqlite::driver
