/*
 * Holds every user-facing message as constant rows, one text per supported language, and looks one
 * up by language code and message key. catalog_text first turns the code into a column through
 * language_index, then binary-searches the key-sorted rows. Compile-time checks keep that order
 * and the row count fixed, so a new message must be inserted in its place and the count raised
 * with it. Texts keep their %{name} placeholders: the lookup returns them unfilled, as views into
 * static storage that stay valid for the whole program.
 */
#include "i18n/catalog.hpp"

#include <array>
#include <string_view>

#include "i18n/language.hpp"

namespace velmo::i18n {
namespace {

// One row a key; the texts in the order of `kSupportedLanguages`. Rows are sorted by key.
struct Row {
  // Compared byte by byte through std::string_view ordering, which both rows_sorted and the search
  // in catalog_text rely on. A key that is a prefix of another sorts first, as "cannot-descend"
  // does before "cannot-descend-into-scalar".
  std::string_view key;
  // Indexed by the position language_index returns, so each row needs a text in every column. A
  // row written with fewer texts would leave the remaining entries as empty views.
  std::array<std::string_view, kLanguageCount> texts;
};

// Row order matters: a row out of place stops compilation through the check below, rather than
// silently leaving its key unfindable. Some rows hold only %{detail}, which passes an already
// formed message through unchanged in every language.
constexpr Row kRows[] = {
    // The place appended to messages that name one.
    {"at-line-column",
     {" at line %{line} column %{column}",
      "（第 %{line} 行，第 %{column} 列）",
      "（%{line} 行目、%{column} 列目）",
      " (%{line}행 %{column}열)"}},
    {"cannot-descend",
     {"cannot descend into %{node_type}",
      "无法下钻到 %{node_type}",
      "%{node_type} に降りることができません",
      "%{node_type}으로 이동할 수 없습니다"}},
    {"cannot-descend-into-scalar",
     {"cannot descend into scalar node",
      "无法下钻到标量节点",
      "スカラーノードに降りることができません",
      "스칼라 노드로 이동할 수 없습니다"}},
    {"cannot-rename-complex-key",
     {"cannot rename a complex (non-scalar) key",
      "无法重命名复杂（非标量）键",
      "複雑な（非スカラー）キーは名前変更できません",
      "복잡한(비스칼라) 키는 이름을 바꿀 수 없습니다"}},
    {"cannot-rename-root",
     {"cannot rename the root node",
      "无法重命名根节点",
      "ルートノードの名前は変更できません",
      "루트 노드의 이름을 바꿀 수 없습니다"}},
    {"create-needs-mapping",
     {"cannot create key: parent is not a mapping",
      "无法创建键：父节点不是映射",
      "キーを作成できません：親がマッピングではありません",
      "키를 생성할 수 없습니다: 상위가 매핑이 아닙니다"}},
    {"dict-keys-meet",
     {"dict keys %{first} and %{second} would both read back as the key '%{text}'",
      "字典键 %{first} 和 %{second} 读回时都会成为键 '%{text}'",
      "辞書のキー %{first} と %{second} は、読み戻すとどちらもキー '%{text}' になります",
      "딕셔너리 키 %{first}와(과) %{second}은(는) 다시 읽으면 둘 다 키 '%{text}'가 됩니다"}},
    {"duplicate-key",
     {"duplicate key: %{key}",
      "重复的键：%{key}",
      "重複したキー：%{key}",
      "중복된 키: %{key}"}},
    {"edit-error",
     {"edit failed: %{detail}",
      "编辑失败：%{detail}",
      "編集に失敗しました：%{detail}",
      "편집 실패: %{detail}"}},
    {"expected-readable",
     {"Expected an object with a read() method",
      "期望具有 read() 方法的对象",
      "read() メソッドを持つオブジェクトが必要です",
      "read() 메서드가 있는 객체가 필요합니다"}},
    {"expected-single-document",
     {"YAML parse error: expected a single document in the stream, but found another document%{position}",
      "YAML 解析错误：流中应只有一个文档，但发现了另一个文档%{position}",
      "YAML 解析エラー：ストリームには文書が一つだけのはずですが、別の文書が見つかりました%{position}",
      "YAML 파싱 오류: 스트림에는 문서가 하나만 있어야 하지만 다른 문서가 있습니다%{position}"}},
    {"expected-str-or-bytes",
     {"Expected str or bytes",
      "期望 str 或 bytes 类型",
      "str または bytes が期待されます",
      "str 또는 bytes가 필요합니다"}},
    {"expected-writable",
     {"Expected an object with a write() method",
      "期望具有 write() 方法的对象",
      "write() メソッドを持つオブジェクトが必要です",
      "write() 메서드가 있는 객체가 필요합니다"}},
    {"file-not-found",
     {"File not found: %{path}",
      "未找到文件：%{path}",
      "ファイルが見つかりません：%{path}",
      "파일을 찾을 수 없습니다: %{path}"}},
    {"file-read-error",
     {"Failed to read file: %{detail}",
      "读取文件失败：%{detail}",
      "ファイルの読み込みに失敗しました：%{detail}",
      "파일 읽기 실패: %{detail}"}},
    {"file-write-error",
     {"Failed to write file: %{detail}",
      "写入文件失败：%{detail}",
      "ファイルの書き込みに失敗しました：%{detail}",
      "파일 쓰기 실패: %{detail}"}},
    {"index-not-integer",
     {"Index must be an integer",
      "索引必须是整数",
      "インデックスは整数である必要があります",
      "인덱스는 정수여야 합니다"}},
    {"index-out-of-range",
     {"Index %{index} out of range (len=%{len})",
      "索引 %{index} 超出范围（长度=%{len}）",
      "インデックス %{index} は範囲外です（長さ=%{len}）",
      "인덱스 %{index}(이)가 범위를 벗어났습니다 (길이=%{len})"}},
    {"index-out-of-range-edit",
     {"index %{index} out of range (len=%{len})",
      "索引 %{index} 超出范围（长度=%{len}）",
      "インデックス %{index} は範囲外です（長さ=%{len}）",
      "인덱스 %{index}(이)가 범위를 벗어났습니다 (길이=%{len})"}},
    {"invalid-encoding",
     {"Invalid %{encoding}: %{detail}",
      "无效的 %{encoding} 编码：%{detail}",
      "無効な %{encoding}：%{detail}",
      "잘못된 %{encoding}: %{detail}"}},
    {"invalid-utf8",
     {"Invalid UTF-8: %{detail}",
      "无效的 UTF-8 编码：%{detail}",
      "無効な UTF-8：%{detail}",
      "잘못된 UTF-8: %{detail}"}},
    {"json-parse-error",
     {"%{detail}",
      "%{detail}",
      "%{detail}",
      "%{detail}"}},
    {"key-not-found",
     {"Key '%{key}' not found",
      "键 '%{key}' 未找到",
      "キー '%{key}' が見つかりません",
      "키 '%{key}'을(를) 찾을 수 없습니다"}},
    {"key-not-string",
     {"Key must be a string",
      "键必须是字符串",
      "キーは文字列である必要があります",
      "키는 문자열이어야 합니다"}},
    {"max-depth-exceeded",
     {"Maximum YAML depth exceeded (max=%{max_depth})",
      "超出最大 YAML 深度 (max=%{max_depth})",
      "YAMLの最大深度を超えました (max=%{max_depth})",
      "최대 YAML 깊이 초과 (max=%{max_depth})"}},
    {"merge-limit-exceeded",
     {"YAML parse error: merge keys would copy or visit more than %{limit} nodes",
      "YAML 解析错误：合并键将复制或访问超过 %{limit} 个节点",
      "YAML 解析エラー：マージキーが %{limit} 個を超えるノードをコピーまたは走査します",
      "YAML 파싱 오류: 병합 키가 %{limit}개를 넘는 노드를 복사하거나 방문합니다"}},
    {"missing-path",
     {"path does not exist: %{path}",
      "路径不存在：%{path}",
      "パスが存在しません：%{path}",
      "경로가 존재하지 않습니다: %{path}"}},
    {"not-a-sequence",
     {"node is not a sequence",
      "节点不是序列",
      "ノードはシーケンスではありません",
      "노드가 시퀀스가 아닙니다"}},
    {"not-subscriptable",
     {"YamlDocument is not subscriptable",
      "YamlDocument 不支持下标操作",
      "YamlDocument はサブスクリプトできません",
      "YamlDocument는 인덱스 연산을 지원하지 않습니다"}},
    {"path-error",
     {"invalid path: %{detail}",
      "路径无效：%{detail}",
      "無効なパス：%{detail}",
      "잘못된 경로: %{detail}"}},
    {"recursive-alias",
     {"YAML parse error: the alias *%{alias} lies inside the node its anchor names%{position}",
      "YAML 解析错误：别名 *%{alias} 位于其锚点所指的节点之内%{position}",
      "YAML 解析エラー：エイリアス *%{alias} がそのアンカーの指すノードの内側にあります%{position}",
      "YAML 파싱 오류: 별칭 *%{alias}이(가) 그 앵커가 가리키는 노드 안에 있습니다%{position}"}},
    {"unsupported-language",
     {"Unsupported language: '%{lang}'. Supported: %{supported}",
      "不支持的语言：'%{lang}'。支持的语言：%{supported}",
      "サポートされていない言語です：'%{lang}'。対応言語：%{supported}",
      "지원하지 않는 언어입니다: '%{lang}'. 지원되는 언어: %{supported}"}},
    {"unsupported-type",
     {"Unsupported Python type for YAML conversion",
      "不支持的 Python 类型转换为 YAML",
      "YAML 変換に対応していない Python 型です",
      "YAML 변환을 지원하지 않는 Python 타입입니다"}},
    {"yaml-parse-error",
     {"%{detail}",
      "%{detail}",
      "%{detail}",
      "%{detail}"}},
    {"yaml-serialize-error",
     {"%{detail}",
      "%{detail}",
      "%{detail}",
      "%{detail}"}},
    {"yaml-tag-mismatch",
     {"YAML parse error: '%{value}' is not a valid %{tag} value",
      "YAML 解析错误：'%{value}' 不是有效的 %{tag} 值",
      "YAML 解析エラー：'%{value}' は有効な %{tag} の値ではありません",
      "YAML 파싱 오류: '%{value}'은(는) 올바른 %{tag} 값이 아닙니다"}},
    {"yaml-tag-on-collection",
     {"YAML parse error: %{tag} tags a collection, not a scalar",
      "YAML 解析错误：%{tag} 标记的是集合，而不是标量",
      "YAML 解析エラー：%{tag} がスカラーではなくコレクションに付いています",
      "YAML 파싱 오류: %{tag} 태그가 스칼라가 아닌 컬렉션에 붙어 있습니다"}},
};

// Requires each key to be strictly greater than the one before, so a repeated key fails just as a
// misplaced one does. The static_assert runs this check at compile time.
constexpr bool rows_sorted() {
  for (std::size_t i = 1; i < std::size(kRows); ++i) {
    if (!(kRows[i - 1].key < kRows[i].key)) return false;
  }
  return true;
}
static_assert(rows_sorted(), "catalog rows must stay sorted by key");
// Pins the row count, so adding or removing a message also means changing this number.
static_assert(std::size(kRows) == 37);

}  // namespace

// Returns the text of `key` in language `lang`, or nothing when either is unknown; it never
// throws.
std::optional<std::string_view> catalog_text(std::string_view lang, std::string_view key) noexcept {
  auto li = language_index(lang);
  // An unsupported language yields nothing before any search, even for a key that exists.
  if (!li) return std::nullopt;
  // The catalog is constant data, so there is nothing to build or lock: a binary search over its rows.
  std::size_t lo = 0, hi = std::size(kRows);
  // A lower-bound search: rows before lo sort below `key`, and rows from hi on do not. For
  // "duplicate-key" over the 37 rows, mid takes 18, 9, 4, 7 and 6, and the loop stops with lo at
  // 7, that key's row.
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (kRows[mid].key < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // lo equals the row count when `key` sorts after every row, as "zzz" does. That is why it is
  // bounds-checked before the equality test, which tells a real match from a mere insertion point.
  if (lo < std::size(kRows) && kRows[lo].key == key) return kRows[lo].texts[*li];
  return std::nullopt;
}

}  // namespace velmo::i18n
