-- Ints beside Floats: CASE values, comparisons, sorting, grouping, IN and BETWEEN.

-- case: case-then-float-else-int-sorted
SELECT commit_id, CASE WHEN parents_count = 2 THEN 0.5 ELSE parents_count END AS k FROM commits
ORDER BY k DESC, commit_id LIMIT 25;

-- case: case-int-then-float-else-grouped
SELECT CASE WHEN insertions > 100 THEN insertions / 100 ELSE 0.5 END AS bucket, count(*) AS n FROM diffs
GROUP BY CASE WHEN insertions > 100 THEN insertions / 100 ELSE 0.5 END ORDER BY bucket LIMIT 20;

-- case: case-mixed-distinct
SELECT DISTINCT CASE WHEN parents_count = 1 THEN 1 ELSE 1.0 END AS one FROM commits;

-- case: case-mixed-compared-with-int
SELECT count(*) AS n FROM diffs WHERE CASE WHEN removals = 0 THEN 0.0 ELSE insertions END >= 10;

-- case: case-mixed-between
SELECT count(*) AS n FROM diffs WHERE CASE WHEN files_changed = 0 THEN 0 ELSE removals * 1.0 / files_changed END BETWEEN 1 AND 2.5;

-- case: case-mixed-in-list
SELECT count(*) AS n FROM commits WHERE CASE WHEN parents_count = 2 THEN 2.0 ELSE parents_count END IN (0, 2);

-- case: case-mixed-several-whens
SELECT commit_id, CASE WHEN insertions = 0 THEN 0 WHEN insertions < 10 THEN insertions * 0.1 WHEN insertions < 100 THEN 1 ELSE 1.5 END AS w
FROM diffs WHERE author_name = 'Yossi Gottlieb' ORDER BY w, commit_id;

-- case: case-mixed-min-max
SELECT min(CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END) AS lo,
       max(CASE WHEN files_changed = 0 THEN 0 ELSE insertions * 1.0 / files_changed END) AS hi FROM diffs;

-- case: case-mixed-arithmetic
SELECT d.commit_id, CASE WHEN parents_count = 2 THEN 1.5 ELSE 1 END * insertions AS weighted
FROM diffs d JOIN commits c ON c.commit_id = d.commit_id ORDER BY weighted DESC, d.commit_id LIMIT 10;

-- case: int-float-compare
SELECT count(*) AS n FROM diffs WHERE insertions > 99.5 AND removals <= 10.0;

-- case: integer-division-vs-float
SELECT commit_id, insertions / 3 AS whole, insertions / 3.0 AS frac FROM diffs
WHERE author_name = 'Yossi Gottlieb' ORDER BY commit_id LIMIT 20;

-- case: order-by-float-expression
SELECT commit_id, insertions * 1.0 / (removals + 1) AS ratio FROM diffs ORDER BY ratio DESC, commit_id LIMIT 15;

-- case: avg-per-author
SELECT author_name, avg(insertions) AS mean FROM diffs GROUP BY author_name HAVING count(*) >= 300 ORDER BY author_name;

-- case: window-order-by-mixed-ties
SELECT commit_id, rank() OVER (ORDER BY CASE WHEN parents_count = 2 THEN 1.0 ELSE 1 END) AS r FROM commits
ORDER BY commit_id LIMIT 10;

-- case: window-running-count-mixed
SELECT commit_id, count(*) OVER (ORDER BY CASE WHEN parents_count = 2 THEN 2.0 ELSE parents_count END) AS c
FROM commits ORDER BY commit_id LIMIT 10;

-- case: in-int-among-floats
SELECT 1 IN (1.0, 2.5) AS a, 2 IN (1.5, 2.5) AS b, 1.0 IN (1, 2) AS c;

-- case: int-float-union-join
SELECT a.n FROM (SELECT parents_count AS n FROM commits GROUP BY parents_count) a
JOIN (SELECT 1.0 AS n UNION SELECT 2.0) b ON a.n = b.n ORDER BY a.n;

-- case: float-group-keys
SELECT insertions * 0.5 AS half, count(*) AS n FROM diffs WHERE insertions < 6 GROUP BY insertions * 0.5 ORDER BY half;

-- case: count-distinct-int-float
SELECT count(DISTINCT CASE WHEN parents_count = 2 THEN 1.0 ELSE 1 END) AS n FROM commits;

-- case: negative-division-remainder
SELECT -7 / 2 AS q, -7 % 2 AS r, 7 / -2 AS q2, 7 % -2 AS r2;

-- case: texts-sort-by-bytes
SELECT DISTINCT author_name FROM commits WHERE author_name > 'x' OR author_name < 'B' ORDER BY author_name;

-- case: like-ignores-case
-- postgres: SELECT count(*) AS n FROM commits WHERE title ILIKE 'fix%';
SELECT count(*) AS n FROM commits WHERE title LIKE 'fix%';

-- case: avg-of-mixed-sum
SELECT author_name, sum(insertions) * 1.0 / count(*) AS mean FROM diffs GROUP BY author_name
HAVING count(*) > 400 ORDER BY mean DESC;

-- case: case-null-int-float-groups
SELECT CASE WHEN parents_count = 2 THEN NULL WHEN parents_count = 1 THEN 1 ELSE 0.5 END AS k, count(*) AS n FROM commits
GROUP BY CASE WHEN parents_count = 2 THEN NULL WHEN parents_count = 1 THEN 1 ELSE 0.5 END ORDER BY k;

-- case: coalesce-int-float
-- differs: docs/language.md, Types and casts: function arguments do not mix; coalesce takes the one type of its arguments
SELECT coalesce(c.parents_count, 0.5) AS a FROM tags t LEFT JOIN commits c ON c.commit_id = t.commit_id;

-- case: large-float-and-int-print
-- postgres: SELECT 9007199254740992::float8 * 2.0::float8 AS big, 9007199254740993 AS exact_int, 9007199254740993 + 0.0::float8 AS rounded;
SELECT 9007199254740992.0 * 2.0 AS big, 9007199254740993 AS exact_int, 9007199254740993 + 0.0 AS rounded;
