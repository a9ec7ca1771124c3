-- Null through joins, IN, aggregations, sorting and grouping.

-- case: left-join-unmatched
SELECT t.name, c.parents_count FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id;

-- case: right-join-unmatched
SELECT c.commit_id, b.name FROM branches b RIGHT JOIN commits c ON c.commit_id = b.commit_id
WHERE c.datetime >= '2024-06-01';

-- case: null-sorts-last-ascending
SELECT t.name, c.datetime FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id ORDER BY c.datetime, t.name;

-- case: null-sorts-first-descending
SELECT t.name, c.datetime FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id ORDER BY c.datetime DESC, t.name;

-- case: nulls-first-last
SELECT t.name, c.parents_count FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id
ORDER BY c.parents_count NULLS FIRST, t.name DESC;

-- case: group-by-null
SELECT old_path IS NULL AS no_old, mode, count(*) AS n FROM diffs_changes GROUP BY old_path IS NULL, mode;

-- case: group-by-nullable-column
SELECT tagger_name, count(*) AS n FROM tags GROUP BY tagger_name;

-- case: aggregates-skip-null
SELECT count(c.commit_id) AS matched, count(*) AS all_rows, sum(c.parents_count) AS s, max(c.datetime) AS latest
FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id;

-- case: aggregates-over-no-rows
SELECT count(*) AS n, sum(insertions) AS s, max(datetime) AS m, min(author_name) AS a FROM diffs WHERE files_changed > 100000;

-- case: in-list-with-null
SELECT 2 IN (1, NULL) AS a, 1 IN (1, NULL) AS b, 2 NOT IN (1, NULL) AS c;

-- case: not-in-subquery-with-null
SELECT count(*) AS n FROM commits WHERE author_name NOT IN (SELECT tagger_name FROM tags);

-- case: not-in-subquery-without-null
SELECT count(*) AS n FROM commits WHERE author_name NOT IN (SELECT tagger_name FROM tags WHERE tagger_name IS NOT NULL);

-- case: in-subquery-null-member
SELECT t.name, t.tagger_name IN (SELECT author_name FROM commits WHERE parents_count = 2) AS merged FROM tags t;

-- case: coalesce-nullif
SELECT t.name, coalesce(t.tagger_name, 'none') AS who, nullif(t.tagger_name, 'antirez') AS other FROM tags t;

-- case: scalar-subquery-no-row
SELECT (SELECT commit_id FROM commits WHERE author_name = 'nobody at all') AS none_found;

-- case: case-without-else
SELECT count(CASE WHEN parents_count = 2 THEN 1 END) AS merges, count(*) AS n FROM commits;

-- case: null-arithmetic-from-join
-- differs: docs/language.md, Types and casts: an Interval's text form (a zero interval reads `0 seconds`)
SELECT t.name, c.parents_count + 1 AS p1, c.datetime - c.author_datetime AS d FROM tags t
LEFT JOIN commits c ON c.commit_id = t.commit_id ORDER BY t.name LIMIT 40;

-- case: distinct-null-rows
SELECT DISTINCT c.parents_count FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id;

-- case: null-condition-drops-row
SELECT count(*) AS n FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id WHERE NOT (c.parents_count > 1);

-- case: min-max-text-null
SELECT min(tagger_email) AS lo, max(tagger_email) AS hi, count(tagger_email) AS n FROM tags;

-- case: between-null-bound
SELECT count(*) AS n FROM diffs WHERE NOT (insertions BETWEEN CASE WHEN files_changed > 5 THEN NULL ELSE 0 END AND 10);

-- case: case-null-then-float-else
SELECT commit_id, CASE WHEN files_changed = 0 THEN NULL ELSE insertions * 1.0 / files_changed END AS r FROM diffs
ORDER BY r NULLS FIRST, commit_id LIMIT 12;

-- case: lag-lead-defaults
SELECT commit_id, lag(commit_id, 2, 'none') OVER (ORDER BY datetime, commit_id) AS back2,
       lead(insertions, 1, -1) OVER (ORDER BY datetime, commit_id) AS next_ins
FROM diffs ORDER BY datetime, commit_id LIMIT 8;

-- case: correlated-scalar-in-selection
SELECT t.name, (SELECT c.author_name FROM commits c WHERE c.commit_id = t.commit_id) AS author FROM tags t;

-- case: last-value-whole-partition
SELECT DISTINCT author_name, last_value(commit_id) OVER (PARTITION BY author_name ORDER BY datetime, commit_id
  ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING) AS latest FROM commits WHERE datetime >= '2022-06-01';

-- case: left-join-on-left-only-condition
SELECT count(*) AS n, count(c.commit_id) AS matched FROM commits c0 LEFT JOIN commits c
  ON c.commit_id = c0.first_parent AND c0.parents_count = 2;

-- case: left-join-pads-right
SELECT count(*) AS n, count(t.name) AS tagged FROM commits c LEFT JOIN tags t ON c.commit_id = t.commit_id AND c.parents_count = 2;

-- case: right-join-unmatched-filter
SELECT count(*) AS n FROM commits c RIGHT JOIN tags t ON c.commit_id = t.commit_id AND c.parents_count = 1
WHERE c.commit_id IS NULL;

-- case: array-overlap-with-null
-- postgres: SELECT (parents && CASE WHEN parents_count = 2 THEN ARRAY[first_parent] END) AS o, count(*) AS n FROM commits GROUP BY 1;
SELECT (parents || CASE WHEN parents_count = 2 THEN [first_parent] END) AS o, count(*) AS n FROM commits
GROUP BY (parents || CASE WHEN parents_count = 2 THEN [first_parent] END);

-- case: range-overlap-with-null
-- postgres: SELECT int8range(parents_count, 3) && CASE WHEN parents_count = 1 THEN int8range(2, 4) END AS o, count(*) AS n FROM commits GROUP BY 1;
SELECT int4range(parents_count, 3) && CASE WHEN parents_count = 1 THEN int4range(2, 4) END AS o, count(*) AS n FROM commits
GROUP BY int4range(parents_count, 3) && CASE WHEN parents_count = 1 THEN int4range(2, 4) END;
