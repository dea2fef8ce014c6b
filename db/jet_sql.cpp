/*
 * Turns the text of one statement into a JetStatement. The text is first split into tokens that
 * remember their byte positions and close with an End token, on which the later readers rely to
 * stop. CREATE TABLE goes to a strict parser that throws DatabaseError on whatever it does not
 * understand. Other text is rewritten for SQLite by cutting and replacing at token positions, so
 * that everything else in it stays byte for byte. The same tokens are then matched against a few
 * statement shapes that can run without SQLite; a shape that does not match is no error, since the
 * SQLite text is there already.
 */
#include "db/jet_sql.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>
#include <vector>

#include "db/value.h"

namespace drelko::db {
namespace {

// Word and Quoted are kept apart because only a bare word can be a keyword: ORDER is one, [ORDER]
// is a name.
enum class TokenKind { Word, Quoted, Number, String, Symbol, End };

// For a bracketed or quoted token, `text` is not the statement's bytes from begin to end: the
// enclosing marks are gone and doubled quotes are single. Edits of the statement must therefore go
// by the positions, where `end` is one past the last byte.
struct Token {
  TokenKind kind;
  std::string text;  // a word or identifier without its brackets or quotes
  size_t begin = 0;  // position in the statement
  size_t end = 0;
};

// Bytes from 0x80 up count as word bytes, so a UTF-8 name in Japanese stays one token without
// being decoded.
bool IsWordByte(unsigned char c) {
  return std::isalnum(c) || c == '_' || c >= 0x80 || c == '$';
}

// The cast to unsigned char matters: std::toupper is undefined for negative values, which bytes of
// UTF-8 text are where char is signed.
std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Splits a statement into words, bracketed or quoted identifiers, numbers, string literals and
// single-character symbols.
std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  // Captures `i` by reference. The position moves on only once a token is complete, so an unclosed
  // quote is reported where it opens, not at the end of the text.
  auto fail = [&](const std::string& what) {
    throw DatabaseError("Syntax error in statement: " + what + " at position " + std::to_string(i));
  };
  while (true) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    Token t{TokenKind::End, {}, i, i};
    if (i >= s.size()) {
      // The End token is empty and sits at the text's length. It is added even for an empty
      // statement, so the list has at least one token, and an edit that reaches to End reaches to
      // the end of the text.
      tokens.push_back(t);
      return tokens;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A bracketed name runs to the first "]"; there is no way to write that character inside it.
    if (c == '[') {
      size_t close = s.find(']', i + 1);
      if (close == std::string_view::npos) fail("unclosed [");
      t.kind = TokenKind::Quoted;
      t.text = s.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (c == '"' || c == '`' || c == '\'') {
      char q = static_cast<char>(c);
      std::string text;
      size_t j = i + 1;
      while (true) {
        if (j >= s.size()) fail("unclosed quote");
        // A quote mark followed by the same mark is one mark of the content: 'it''s' gives it's. A
        // different mark inside is ordinary text.
        if (s[j] == q) {
          if (j + 1 < s.size() && s[j + 1] == q) {
            text.push_back(q);
            j += 2;
            continue;
          }
          break;
        }
        text.push_back(s[j++]);
      }
      t.kind = q == '\'' ? TokenKind::String : TokenKind::Quoted;
      t.text = std::move(text);
      i = j + 1;
    } else if (std::isdigit(c)) {
      // Digits are tested before word bytes, which include them, so a word cannot begin with a
      // digit: 2nd becomes the number 2 and the word nd. A number is digits only, and 1.5 becomes
      // three tokens.
      size_t j = i;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = TokenKind::Number;
      t.text = s.substr(i, j - i);
      i = j;
    } else if (IsWordByte(c)) {
      size_t j = i;
      while (j < s.size() && IsWordByte(static_cast<unsigned char>(s[j]))) ++j;
      t.kind = TokenKind::Word;
      t.text = s.substr(i, j - i);
      i = j;
    } else {
      t.kind = TokenKind::Symbol;
      t.text = std::string(1, static_cast<char>(c));
      ++i;
    }
    t.end = i;
    tokens.push_back(std::move(t));
  }
}

// Reads a CREATE TABLE statement token by token.
class CreateTableParser {
 public:
  explicit CreateTableParser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // Table constraints and columns may come in any order, except that a constraint can name only
  // columns defined before it. One ";" may close the statement; text after it is refused.
  TableDefinition Parse() {
    ExpectKeyword("CREATE");
    ExpectKeyword("TABLE");
    TableDefinition table;
    table.name = Identifier("a table name");
    ExpectSymbol("(");
    do {
      // These three words open a constraint only when bare. A column with such a name has to be
      // bracketed or quoted.
      if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("UNIQUE")) {
        TableConstraint(table);
      } else {
        ColumnDefinitionFor(table);
      }
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    AcceptSymbol(";");
    if (Peek().kind != TokenKind::End) Fail("unexpected text after the table definition");
    if (table.columns.empty()) Fail("a table needs at least one column");
    return table;
  }

 private:
  // No bounds check is needed: pos_ moves only over tokens that are not End, so it stays on the
  // End token once there.
  const Token& Peek() const { return tokens_[pos_]; }
  const Token& Next() {
    const Token& t = tokens_[pos_];
    if (t.kind != TokenKind::End) ++pos_;
    return t;
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw DatabaseError("Syntax error in CREATE TABLE statement: " + what + " (at position " +
                        std::to_string(Peek().begin) + ")");
  }

  // `word` must be given in upper case, since only the statement's side is folded.
  bool PeekKeyword(const char* word) const {
    return Peek().kind == TokenKind::Word && Upper(Peek().text) == word;
  }
  bool AcceptKeyword(const char* word) {
    if (!PeekKeyword(word)) return false;
    ++pos_;
    return true;
  }
  void ExpectKeyword(const char* word) {
    if (!AcceptKeyword(word)) Fail(std::string("expected ") + word);
  }
  bool AcceptSymbol(const char* symbol) {
    if (Peek().kind != TokenKind::Symbol || Peek().text != symbol) return false;
    ++pos_;
    return true;
  }
  void ExpectSymbol(const char* symbol) {
    if (!AcceptSymbol(symbol)) Fail(std::string("expected \"") + symbol + "\"");
  }
  std::string Identifier(const char* what) {
    if (Peek().kind != TokenKind::Word && Peek().kind != TokenKind::Quoted) {
      Fail(std::string("expected ") + what);
    }
    std::string name = Next().text;
    if (name.empty()) Fail(std::string("empty ") + what);
    return name;
  }
  int Number() {
    if (Peek().kind != TokenKind::Number) Fail("expected a number");
    const std::string& digits = Next().text;
    // At most six digits, so std::stoi cannot overflow; leading zeros count towards the six.
    if (digits.size() > 6) Fail("number out of range");
    return std::stoi(digits);
  }

  void ColumnDefinitionFor(TableDefinition& table) {
    ColumnDefinition column;
    column.name = Identifier("a column name");
    // FindColumn ignores ASCII case, so Zip and ZIP are the same column here.
    if (table.FindColumn(column.name)) Fail("the column " + column.name + " is defined twice");
    ColumnTypeFor(column);
    // The column joins the table before its attributes are read, because AddIndex looks through
    // table.columns to mark key columns NOT NULL. From here on `column` is only a copy, and
    // attributes must be set on table.columns.back().
    table.columns.push_back(column);
    // Attributes may follow in any order. A plain NULL is accepted without effect, and the first
    // token that is no attribute is left for Parse, which expects a comma or the closing
    // parenthesis.
    while (true) {
      if (AcceptKeyword("WITH")) {
        if (!AcceptKeyword("COMPRESSION") && !AcceptKeyword("COMP")) Fail("expected COMPRESSION");
        if (column.type != ColumnType::Text && column.type != ColumnType::Memo) {
          Fail("only text columns can be compressed");
        }
        table.columns.back().compressed = true;
      } else if (AcceptKeyword("NOT")) {
        ExpectKeyword("NULL");
        table.columns.back().notNull = true;
      } else if (AcceptKeyword("NULL")) {
      } else if (PeekKeyword("CONSTRAINT") || PeekKeyword("PRIMARY") || PeekKeyword("UNIQUE")) {
        // Only the optional name is taken here; PRIMARY KEY or UNIQUE is still ahead and is read
        // by AddIndex.
        std::string name = AcceptKeyword("CONSTRAINT") ? Identifier("a constraint name") : "";
        AddIndex(table, name, {column.name});
      } else {
        break;
      }
    }
  }

  void ColumnTypeFor(ColumnDefinition& column) {
    if (Peek().kind != TokenKind::Word) Fail("expected the type of " + column.name);
    std::string type = Upper(Next().text);
    // The type is a single word, and several words lead to one type. INTEGER is a Long, while
    // INTEGER2 is a Short.
    static const std::pair<const char*, ColumnType> kTypes[] = {
        {"LONG", ColumnType::Long},
        {"INTEGER", ColumnType::Long},
        {"INT", ColumnType::Long},
        {"INTEGER4", ColumnType::Long},
        {"SHORT", ColumnType::Short},
        {"SMALLINT", ColumnType::Short},
        {"INTEGER2", ColumnType::Short},
        {"BYTE", ColumnType::Byte},
        {"TINYINT", ColumnType::Byte},
        {"YESNO", ColumnType::Boolean},
        {"BIT", ColumnType::Boolean},
        {"LOGICAL", ColumnType::Boolean},
        {"TEXT", ColumnType::Text},
        {"CHAR", ColumnType::Text},
        {"VARCHAR", ColumnType::Text},
        {"MEMO", ColumnType::Memo},
        {"LONGTEXT", ColumnType::Memo},
        {"DOUBLE", ColumnType::Double},
        {"FLOAT", ColumnType::Double},
        {"SINGLE", ColumnType::Single},
        {"REAL", ColumnType::Single},
        {"CURRENCY", ColumnType::Currency},
        {"MONEY", ColumnType::Currency},
        {"DATETIME", ColumnType::DateTime},
        {"DATE", ColumnType::DateTime},
        {"COUNTER", ColumnType::Counter},
        {"AUTOINCREMENT", ColumnType::Counter},
    };
    bool known = false;
    for (const auto& [word, kind] : kTypes) {
      if (type == word) {
        column.type = kind;
        known = true;
        break;
      }
    }
    if (!known) Fail("unknown data type " + type);
    // Only this type reads a size, and 255 stands when none is given. After another type, as in
    // MEMO(10), the parenthesis is left unread and Parse fails on it.
    if (column.type == ColumnType::Text) {
      column.size = 255;
      if (AcceptSymbol("(")) {
        column.size = Number();
        ExpectSymbol(")");
        if (column.size < 1 || column.size > 255) {
          Fail("the size of a TEXT column is 1 to 255 characters");
        }
      }
    }
  }

  void TableConstraint(TableDefinition& table) {
    std::string name = AcceptKeyword("CONSTRAINT") ? Identifier("a constraint name") : "";
    // Has to be noted before the next statement consumes the word. The kind comes before the
    // column list here, so this method reads it itself and hands AddIndex a finished index.
    bool primary = PeekKeyword("PRIMARY");
    AcceptKeyword("PRIMARY") ? ExpectKeyword("KEY") : ExpectKeyword("UNIQUE");
    std::vector<std::string> columns;
    ExpectSymbol("(");
    do {
      columns.push_back(Identifier("a column name"));
      if (!table.FindColumn(columns.back())) Fail("no column named " + columns.back());
    } while (AcceptSymbol(","));
    ExpectSymbol(")");
    IndexDefinition index;
    index.name = name;
    index.columns = std::move(columns);
    index.primaryKey = primary;
    index.unique = true;
    AddIndex(table, std::move(index));
  }

  // A column's own PRIMARY KEY or UNIQUE, after its optional constraint name.
  void AddIndex(TableDefinition& table, const std::string& name, std::vector<std::string> columns) {
    IndexDefinition index;
    index.name = name;
    index.columns = std::move(columns);
    index.unique = true;
    // Without PRIMARY the word must be UNIQUE; the caller has peeked at one of the two or has just
    // read a constraint name.
    if (AcceptKeyword("PRIMARY")) {
      ExpectKeyword("KEY");
      index.primaryKey = true;
    } else {
      ExpectKeyword("UNIQUE");
    }
    AddIndex(table, std::move(index));
  }

  void AddIndex(TableDefinition& table, IndexDefinition index) {
    // An unnamed index gets its name before the comparison below, so defaults can collide: two
    // unnamed UNIQUE constraints that both begin with the column a would both be called a, and the
    // second is refused.
    if (index.name.empty()) index.name = index.primaryKey ? "PrimaryKey" : index.columns.front();
    for (const IndexDefinition& other : table.indexes) {
      if (index.primaryKey && other.primaryKey) Fail("a table has only one primary key");
      if (other.name == index.name) Fail("the index " + index.name + " is defined twice");
    }
    if (index.primaryKey) {
      for (ColumnDefinition& column : table.columns) {
        for (const std::string& key : index.columns) {
          if (column.name == key) column.notNull = true;
        }
      }
    }
    table.indexes.push_back(std::move(index));
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

// One change of a statement's text: the bytes [begin, end) replaced.
struct Edit {
  // With begin equal to end the edit inserts; with an empty replacement it deletes.
  size_t begin;
  size_t end;
  std::string replacement;
};

// `upper` must be in upper case. A quoted token never matches, whatever its text.
bool IsWord(const Token& t, std::string_view upper) {
  return t.kind == TokenKind::Word && Upper(t.text) == upper;
}

bool IsSymbol(const Token& t, std::string_view symbol) {
  return t.kind == TokenKind::Symbol && t.text == symbol;
}

// Words are compared in any case, everything else exactly. Since the kinds must agree, a and [a]
// differ, which only means that such a query keeps its GROUP BY.
bool SameToken(const Token& a, const Token& b) {
  if (a.kind != b.kind) return false;
  return a.kind == TokenKind::Word ? Upper(a.text) == Upper(b.text) : a.text == b.text;
}

// Words that make a query more than one plain SELECT, or make its grouping count (a second
// SELECT is found by the caller).
bool ForbidsDistinct(const Token& t) {
  static const char* const kWords[] = {
      "DISTINCT", "ALL",          "HAVING",     "OVER",   "WINDOW", "UNION",
      "EXCEPT",   "INTERSECT",    "COUNT",      "SUM",    "AVG",    "MIN",
      "MAX",      "GROUP_CONCAT", "STRING_AGG", "FILTER", "TOTAL"};
  // A bare column name such as Total also counts as a match. That costs the faster form but leaves
  // the result as it is.
  if (t.kind != TokenKind::Word) return false;
  const std::string upper = Upper(t.text);
  for (const char* word : kWords) {
    if (upper == word) return true;
  }
  return false;
}

// Columns, literals and function calls, without an alias or a star.
bool InPlainList(const Token& t) {
  // Refusing the other symbols keeps out the star and every operator: a + b in the list leaves the
  // query as written.
  if (t.kind == TokenKind::Symbol)
    return t.text == "." || t.text == "," || t.text == "(" || t.text == ")";
  return !IsWord(t, "AS");
}

// A query that groups by exactly the list it selects, and computes nothing per group, asks for
// the distinct rows of that list. SQLite sorts every row for a GROUP BY but keeps only the
// distinct rows for a DISTINCT, several times faster over a large table, so such a query runs
// as SELECT DISTINCT without its GROUP BY. Anything else (a second SELECT, an aggregate, HAVING,
// a window, lists that differ in any token) runs as written.
void GroupingAsDistinct(const std::vector<Token>& tokens, std::vector<Edit>& edits) {
  // tokens.size() stands for no SELECT yet, as SELECT may be token 0. The other three can use 0
  // for not found, because each lies after the SELECT.
  size_t select = tokens.size(), from = 0, group = 0, listEnd = 0;
  int depth = 0;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (IsSymbol(t, "(")) ++depth;
    if (IsSymbol(t, ")")) --depth;
    if (IsWord(t, "SELECT")) {
      if (select != tokens.size()) return;
      select = i;
      continue;
    }
    // Checked before the depth test below, so a forbidden word inside parentheses stops the
    // rewrite too. FROM, GROUP and the end of the list count only outside them.
    if (ForbidsDistinct(t)) return;
    if (depth != 0 || select == tokens.size()) continue;
    if (!from && IsWord(t, "FROM")) from = i;
    if (from && !group && IsWord(t, "GROUP") && i + 1 < tokens.size() &&
        IsWord(tokens[i + 1], "BY")) {
      group = i;
    }
    const bool ends =
        IsWord(t, "ORDER") || IsWord(t, "LIMIT") || IsSymbol(t, ";") || t.kind == TokenKind::End;
    if (group && !listEnd && i > group + 1 && ends) listEnd = i;
  }
  if (!group || !listEnd) return;
  // For SELECT a, b FROM t GROUP BY a, b ORDER BY a, the SELECT is token 0, FROM 4, GROUP 6 and
  // ORDER 11. That gives 4 - 1 = 3 selected tokens and 11 - 8 = 3 grouped ones, commas included,
  // which are then compared in pairs.
  const size_t selected = from - (select + 1);
  const size_t grouped = listEnd - (group + 2);
  if (selected == 0 || selected != grouped) return;
  for (size_t k = 0; k < selected; ++k) {
    const Token& item = tokens[select + 1 + k];
    if (!InPlainList(item) || !SameToken(item, tokens[group + 2 + k])) return;
  }
  // The insertion falls right after the word SELECT. The removal ends where the next clause
  // begins, so an ORDER BY or LIMIT is kept.
  edits.push_back({tokens[select].end, tokens[select].end, " DISTINCT"});
  edits.push_back({tokens[group].begin, tokens[listEnd].begin, ""});
}

// Maps Jet's function names onto ours (LEFT( becomes jet_left(), and runs a grouping that
// computes nothing as DISTINCT.
std::string ToSqliteDialect(std::string_view text, const std::vector<Token>& tokens) {
  std::vector<Edit> edits;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    // The parenthesis tells the function from the LEFT of a LEFT JOIN, which must stay.
    if (IsWord(t, "LEFT") && IsSymbol(tokens[i + 1], "(")) {
      edits.push_back({t.begin, t.end, kLeftFunction});
    }
  }
  GroupingAsDistinct(tokens, edits);
  std::stable_sort(edits.begin(), edits.end(),
                   [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
  std::string out;
  size_t copied = 0;
  // In SELECT LEFT(a, 3) FROM t GROUP BY LEFT(a, 3) the edits begin at 6, 7, 25 and 34. The one at
  // 25 removes everything up to 44, so the second LEFT, at 34, is skipped; applying it would bring
  // back part of the removed clause.
  for (const Edit& edit : edits) {
    if (edit.begin < copied) continue;  // inside a part already removed
    out.append(text.substr(copied, edit.begin - copied));
    out.append(edit.replacement);
    copied = edit.end;
  }
  out.append(text.substr(copied));
  return out;
}

bool IsName(const Token& t) {
  return t.kind == TokenKind::Word || t.kind == TokenKind::Quoted;
}

// Where the statement ends: at the End token, or at a last ";" before it.
size_t StatementEnd(const std::vector<Token>& tokens) {
  // The End token makes size() at least 1, so this cannot wrap. A single ";" is dropped; with two,
  // the first remains and the shapes below do not match.
  size_t end = tokens.size() - 1;
  if (end > 0 && IsSymbol(tokens[end - 1], ";")) --end;
  return end;
}

// INSERT INTO name ( column , ... ) VALUES ( ? , ... ), with as many marks as columns.
bool ReadParameterInsert(const std::vector<Token>& tokens, JetStatement& statement) {
  const size_t end = StatementEnd(tokens);
  // The length test comes first, so the fixed positions after it exist. Later positions are each
  // checked against `end`.
  if (end < 9 || !IsWord(tokens[0], "INSERT") || !IsWord(tokens[1], "INTO") || !IsName(tokens[2]) ||
      !IsSymbol(tokens[3], "(")) {
    return false;
  }
  std::vector<std::string> columns;
  size_t at = 4;
  for (;; at += 2) {
    if (at + 1 >= end || !IsName(tokens[at])) return false;
    columns.push_back(tokens[at].text);
    if (IsSymbol(tokens[at + 1], ")")) break;
    if (!IsSymbol(tokens[at + 1], ",")) return false;
  }
  // `at` is on the last column name here, and 2 steps over it and the parenthesis. For INSERT INTO
  // t (a, b) VALUES (?, ?) it goes from 6 to VALUES at 8, then to the first mark at 10, and
  // finishes at 14, which is `end`.
  at += 2;
  if (at + 1 >= end || !IsWord(tokens[at], "VALUES") || !IsSymbol(tokens[at + 1], "(")) {
    return false;
  }
  at += 2;
  for (size_t mark = 0; mark < columns.size(); ++mark, at += 2) {
    const bool last = mark + 1 == columns.size();
    if (at + 1 >= end || !IsSymbol(tokens[at], "?") ||
        !IsSymbol(tokens[at + 1], last ? ")" : ",")) {
      return false;
    }
  }
  if (at != end) return false;
  // The statement is written only after the whole text has matched, so a refusal leaves it
  // untouched for the next reader.
  statement.shape = JetStatement::Shape::kParameterInsert;
  statement.target = tokens[2].text;
  statement.columns = std::move(columns);
  return true;
}

// DELETE FROM name
bool ReadWholeTableDelete(const std::vector<Token>& tokens, JetStatement& statement) {
  // Exactly three tokens: a WHERE or anything else after the name makes it another statement.
  if (StatementEnd(tokens) != 3 || !IsWord(tokens[0], "DELETE") || !IsWord(tokens[1], "FROM") ||
      !IsName(tokens[2])) {
    return false;
  }
  statement.shape = JetStatement::Shape::kWholeTableDelete;
  statement.target = tokens[2].text;
  return true;
}

// Reads a statement's tokens from the first on; each Accept... takes the next ones only when they
// are what it asks for.
class TokenReader {
 public:
  explicit TokenReader(const std::vector<Token>& tokens)
      : tokens_(tokens), end_(StatementEnd(tokens)) {}

  bool AtEnd() const { return at_ == end_; }
  bool AcceptWord(std::string_view upper) { return Take(IsWord(Next(), upper)); }
  bool AcceptSymbol(std::string_view symbol) { return Take(IsSymbol(Next(), symbol)); }
  // A name that SQLite reads as a name: quoted, or a word that is none of its keywords (a
  // keyword may mean something else there, as CURRENT_DATE does).
  bool AcceptName(std::string& name) {
    const Token& t = Next();
    // sqlite3_keyword_check returns nonzero for a keyword.
    const bool plain = t.kind == TokenKind::Word &&
                       !sqlite3_keyword_check(t.text.data(), static_cast<int>(t.text.size()));
    if (!plain && t.kind != TokenKind::Quoted) return false;
    name = t.text;
    return Take(true);
  }
  // A number of digits alone, small enough for any count.
  bool AcceptCount(std::int64_t& count) {
    const Token& t = Next();
    // Eighteen digits stay below the 64-bit limit of about 9.2e18, so std::stoll cannot throw for
    // range.
    if (t.kind != TokenKind::Number || t.text.size() > 18) return false;
    count = std::stoll(t.text);
    return Take(true);
  }

 private:
  // At the end it gives the End token, which no Accept... takes, so at_ cannot pass end_. A final
  // ";" is hidden in the same way.
  const Token& Next() const { return at_ < end_ ? tokens_[at_] : tokens_.back(); }
  bool Take(bool matches) {
    if (matches) ++at_;
    return matches;
  }

  const std::vector<Token>& tokens_;
  size_t end_;
  size_t at_ = 0;
};

bool ReadColumnName(TokenReader& in, ColumnTerm& term) {
  if (!in.AcceptName(term.column)) return false;
  if (!in.AcceptSymbol(".")) return true;
  // The name read first turns out to be the table's when a dot follows, so it moves over and the
  // column is read in its place.
  term.table = std::move(term.column);
  return in.AcceptName(term.column);
}

// column, table.column, LEFT(column, n) or LEFT(table.column, n)
bool ReadColumnTerm(TokenReader& in, ColumnTerm& term) {
  // Nothing is put back when a later part does not fit. A false result must end the reading of the
  // whole shape, as it does in ReadGroupedInsert.
  if (!in.AcceptWord("LEFT")) return ReadColumnName(in, term);
  return in.AcceptSymbol("(") && ReadColumnName(in, term) && in.AcceptSymbol(",") &&
         in.AcceptCount(term.left) && in.AcceptSymbol(")");
}

// Terms separated by commas; in an ORDER BY, each may say ASC.
bool ReadColumnTerms(TokenReader& in, std::vector<ColumnTerm>& terms, bool ordering) {
  do {
    if (!ReadColumnTerm(in, terms.emplace_back())) return false;
    // ASC is the default order and may be dropped. DESC is not taken, so it is still ahead when
    // the reader asks for the end, and the shape is refused.
    if (ordering) in.AcceptWord("ASC");
  } while (in.AcceptSymbol(","));
  return true;
}

// ( name , ... )
bool ReadNameList(TokenReader& in, std::vector<std::string>& names) {
  if (!in.AcceptSymbol("(")) return false;
  do {
    if (!in.AcceptName(names.emplace_back())) return false;
  } while (in.AcceptSymbol(","));
  return in.AcceptSymbol(")");
}

// INSERT INTO name ( column , ... ) SELECT terms FROM name [[AS] alias] GROUP BY the same terms
// ORDER BY terms
bool ReadGroupedInsert(const std::vector<Token>& tokens, JetStatement& statement) {
  TokenReader in(tokens);
  std::string target;
  std::vector<std::string> columns;
  GroupedSelect select;
  if (!in.AcceptWord("INSERT") || !in.AcceptWord("INTO") || !in.AcceptName(target) ||
      !ReadNameList(in, columns) || !in.AcceptWord("SELECT") ||
      !ReadColumnTerms(in, select.selected, false) || !in.AcceptWord("FROM") ||
      !in.AcceptName(select.source)) {
    return false;
  }
  if (in.AcceptWord("AS")) {
    if (!in.AcceptName(select.alias)) return false;
  } else {
    // Without AS an alias is optional, so the result is ignored. GROUP cannot be taken for one,
    // because it is a SQLite keyword.
    in.AcceptName(select.alias);
  }
  if (!in.AcceptWord("GROUP") || !in.AcceptWord("BY") ||
      !ReadColumnTerms(in, select.grouped, false) || select.grouped != select.selected ||
      !in.AcceptWord("ORDER") || !in.AcceptWord("BY") ||
      !ReadColumnTerms(in, select.ordered, true) || !in.AtEnd()) {
    return false;
  }
  statement.shape = JetStatement::Shape::kGroupedInsert;
  statement.target = std::move(target);
  statement.columns = std::move(columns);
  statement.select = std::move(select);
  return true;
}

}  // namespace

// Counts characters, not bytes: with a count of 2, the 12 bytes of 郵便番号 give the first 6. A count
// of zero or less gives an empty view, and one beyond the text gives all of it. The result points
// into `text` and lives no longer than it.
std::string_view LeftCharacters(std::string_view text, std::int64_t count) {
  size_t end = 0;
  // A character ends where the next begins: at a byte that is no UTF-8 continuation byte.
  for (std::int64_t n = 0; end < text.size() && n < count; ++n) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

// Each name is also a type word that the CREATE TABLE parser reads back as the same type.
const char* ColumnTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean:
      return "YESNO";
    case ColumnType::Byte:
      return "BYTE";
    case ColumnType::Short:
      return "SHORT";
    case ColumnType::Long:
      return "LONG";
    case ColumnType::Currency:
      return "CURRENCY";
    case ColumnType::Single:
      return "SINGLE";
    case ColumnType::Double:
      return "DOUBLE";
    case ColumnType::DateTime:
      return "DATETIME";
    case ColumnType::Text:
      return "TEXT";
    case ColumnType::Memo:
      return "MEMO";
    case ColumnType::Counter:
      return "COUNTER";
  }
  return "?";
}

jet::ColumnType JetColumnType(ColumnType type) {
  // In the order of ColumnType; a COUNTER is a LONG.
  static constexpr jet::ColumnType kJetTypes[] = {
      jet::ColumnType::kBoolean, jet::ColumnType::kByte,     jet::ColumnType::kInteger,
      jet::ColumnType::kLong,    jet::ColumnType::kCurrency, jet::ColumnType::kSingle,
      jet::ColumnType::kDouble,  jet::ColumnType::kDateTime, jet::ColumnType::kText,
      jet::ColumnType::kMemo,    jet::ColumnType::kLong};
  // Compares only the number of entries. If the order of ColumnType changes, the table must be
  // changed with it by hand.
  static_assert(std::size(kJetTypes) == static_cast<std::size_t>(ColumnType::Counter) + 1);
  return kJetTypes[static_cast<std::size_t>(type)];
}

// Null when no column matches. The pointer goes into `columns` and is invalid once that vector
// grows.
const ColumnDefinition* TableDefinition::FindColumn(const std::string& column) const {
  for (const ColumnDefinition& c : columns) {
    if (Upper(c.name) == Upper(column)) return &c;
  }
  return nullptr;
}

JetStatement ParseJetStatement(std::string_view text) {
  std::vector<Token> tokens = Tokenize(text);
  JetStatement statement;
  // More than two tokens means that both words are there besides End. From here CREATE TABLE
  // either parses completely or throws; it gets no SQLite text.
  if (tokens.size() > 2 && tokens[0].kind == TokenKind::Word && Upper(tokens[0].text) == "CREATE" &&
      tokens[1].kind == TokenKind::Word && Upper(tokens[1].text) == "TABLE") {
    statement.shape = JetStatement::Shape::kCreateTable;
    statement.isCreateTable = true;
    statement.table = CreateTableParser(std::move(tokens)).Parse();
    return statement;
  }
  // Filled before a shape is tried and whatever the shape turns out to be, so that a grouped
  // insert that gives way at run time can still be run by SQLite.
  statement.sqlite = ToSqliteDialect(text, tokens);
  if (!ReadParameterInsert(tokens, statement) && !ReadWholeTableDelete(tokens, statement)) {
    ReadGroupedInsert(tokens, statement);
  }
  return statement;
}

// Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace drelko::db
