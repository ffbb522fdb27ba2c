// The store the structure's query tests open: a model with users and
// groups, a small tree of elements, a relation without inverse and an
// element only the superusers may read.
#pragma once

#include "varnek/session/session_fixture.h"

namespace queriestest {

// Users and groups as the session tests have them (alice and bob in
// "staff", root in the superuser group "admins"), a tree Test <- SubTest
// (father relation), Tag with a relation to Test that has no inverse, and
// Secret, which only "admins" may read.
inline constexpr const char *kQueriesModel = R"(
enum test_status id 1
  item 0 planned
  item 1 running
element Environment base AoEnvironment id 1 table ENVIRONMENT
  attribute id type longlong base id column ID
  attribute name type string base name length 50
element User base AoUser id 2 table USERS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute password type string base password length 64
element Group base AoUserGroup id 3 table GROUPS
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute superuser type short base superuser_flag
  reference users to User base users inverse groups range 0 -1
element Test base AoTest id 5 table TEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  attribute status type enum enum test_status
element SubTest base AoSubTest id 6 table SUBTEST
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference parent_test to Test base parent_test inverse children range 1 1
element Tag base AoAny id 7 table TAG
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  reference owner to Test range 0 1
element Secret base AoAny id 8 table SECRET security 1
  attribute id type longlong base id column ID
  attribute name type string base name length 50
  acl 11 1
)";

inline constexpr const char *kQueriesInstances = R"(
instances Environment
  row 1 name=queries
instances User
  row 1 name=alice password=4cecaff2b30bbe75ce7322109164cfb5
  row 3 name=root password=toor
instances Group
  row 10 name=staff superuser=0
  row 11 name=admins superuser=1
  link users 10 1
  link users 11 3
)";

inline constexpr const char *kAlice = "USER=alice,PASSWORD=wonderland";
inline constexpr const char *kRoot = "USER=root,PASSWORD=toor";
inline constexpr const char *kVersion41 = "ODSVERSION = 4.1\n";

}  // namespace queriestest
