-- case: full_tags_refs_by_name_count
SELECT count(*) AS n FROM tags t FULL JOIN refs r ON t.name = r.name;

-- case: full_outer_spelling_count
SELECT count(*) AS n FROM tags t FULL OUTER JOIN refs r ON t.name = r.name;

-- case: full_left_only_rows
SELECT b.name AS branch FROM branches b FULL JOIN tags t ON b.commit_id = t.commit_id WHERE t.commit_id IS NULL AND b.name LIKE 'refs/heads/3%';

-- case: full_right_only_rows_by_type
SELECT r.type, count(*) AS n FROM tags t FULL JOIN refs r ON t.name = r.name WHERE t.name IS NULL GROUP BY r.type;

-- case: full_both_unmatched_sides
SELECT count(*) AS n, count(t.name) AS tags_kept, count(r.name) AS refs_kept FROM tags t FULL JOIN refs r ON t.commit_id = r.commit_id AND t.name = r.name;

-- case: full_no_pair_matches
SELECT count(*) AS n, count(t.name) AS left_rows, count(b.name) AS right_rows FROM tags t FULL JOIN branches b ON t.name = b.name;

-- case: full_commits_tags_by_commit
SELECT count(*) AS n, count(c.commit_id) AS commits_kept, count(t.name) AS tags_kept FROM commits c FULL JOIN tags t ON c.commit_id = t.commit_id;

-- case: full_where_on_right_side_not_pushed
SELECT t.name, r.type FROM tags t FULL JOIN refs r ON t.name = r.name WHERE r.name LIKE '7.0%';

-- case: full_where_on_left_side_not_pushed
SELECT t.name, r.full_name FROM tags t FULL JOIN refs r ON t.name = r.name WHERE t.name LIKE '6.2.1%';

-- case: full_where_is_null_on_left
SELECT count(*) AS n FROM refs r FULL JOIN tags t ON r.name = t.name WHERE t.commit_id IS NULL;

-- case: full_group_by_both_sides
SELECT r.type, count(*) AS n, count(t.name) AS tagged FROM refs r FULL JOIN tags t ON r.name = t.name GROUP BY r.type;

-- case: full_two_keys
SELECT count(*) AS n FROM refs r FULL JOIN tags t ON r.name = t.name AND r.commit_id = t.commit_id;

-- case: full_chain_then_inner
SELECT count(*) AS n FROM branches b FULL JOIN refs r ON b.name = r.full_name JOIN commits c ON c.commit_id = r.commit_id;

-- case: full_chain_of_two
SELECT count(*) AS n, count(b.name) AS b, count(r.name) AS r, count(t.name) AS t FROM branches b FULL JOIN refs r ON b.name = r.full_name FULL JOIN tags t ON t.name = r.name;

-- case: full_with_subqueries
SELECT x.author_name, x.n AS commits_2020, y.n AS commits_2021 FROM (SELECT author_name, count(*) AS n FROM commits WHERE datetime >= '2020-01-01' AND datetime < '2020-02-01' GROUP BY author_name) x FULL JOIN (SELECT author_name, count(*) AS n FROM commits WHERE datetime >= '2021-01-01' AND datetime < '2021-02-01' GROUP BY author_name) y ON x.author_name = y.author_name;

-- case: full_with_entries_coalesce
WITH a AS (SELECT author_email, count(*) AS n FROM commits WHERE datetime >= '2019-03-01' AND datetime < '2019-04-01' GROUP BY author_email), b AS (SELECT committer_email, count(*) AS n FROM commits WHERE datetime >= '2019-03-01' AND datetime < '2019-04-01' GROUP BY committer_email) SELECT coalesce(a.author_email, b.committer_email) AS email, coalesce(a.n, 0) AS authored, coalesce(b.n, 0) AS committed FROM a FULL JOIN b ON a.author_email = b.committer_email;

-- case: full_order_by_numbers
SELECT x.n AS authored, y.n AS committed FROM (SELECT author_name, count(*) AS n FROM commits WHERE datetime >= '2015-06-01' AND datetime < '2015-07-01' GROUP BY author_name) x FULL JOIN (SELECT committer_name, count(*) AS n FROM commits WHERE datetime >= '2015-06-01' AND datetime < '2015-07-01' GROUP BY committer_name) y ON x.author_name = y.committer_name ORDER BY coalesce(x.n, 0) DESC, coalesce(y.n, 0) DESC LIMIT 3;

-- case: using_inner_one_column
SELECT name, type, tagger_name FROM tags JOIN refs USING (name) WHERE name LIKE '7.2%';

-- case: using_inner_two_columns
SELECT count(*) AS n FROM tags JOIN refs USING (name, commit_id);

-- case: using_star_shows_merged_once
SELECT * FROM (SELECT name, commit_id, tagger_name FROM tags) t JOIN (SELECT name, type, commit_id FROM refs) r USING (name, commit_id) WHERE name LIKE '7.0.%';

-- case: using_left
SELECT count(*) AS n, count(r.type) AS matched FROM tags t LEFT JOIN refs r USING (name);

-- case: using_right_merged_is_right_value
SELECT name, t.name AS tag_name FROM tags t RIGHT JOIN refs r USING (name) WHERE r.type = 'LocalBranch' AND name LIKE '2.%';

-- case: using_full_merged_value
SELECT name, b.name AS branch, r.full_name FROM branches b FULL JOIN refs r USING (commit_id, name) WHERE name LIKE '%unstable%';

-- case: using_full_count_merged
SELECT count(name) AS merged, count(t.name) AS from_tags, count(r.name) AS from_refs FROM tags t FULL JOIN refs r USING (name);

-- case: using_full_group_by_merged
SELECT name, count(*) AS n FROM tags t FULL JOIN refs r USING (name) WHERE name LIKE '3.0%' GROUP BY name;

-- case: using_full_commit_id
SELECT count(*) AS n, count(commit_id) AS ids, count(b.name) AS branch_rows, count(t.name) AS tag_rows FROM branches b FULL JOIN tags t USING (commit_id);

-- case: using_chain_merged_then_inner
SELECT count(*) AS n FROM branches b FULL JOIN tags t USING (commit_id) JOIN commits c USING (commit_id);

-- case: using_chain_full_full
SELECT count(*) AS n, count(commit_id) AS ids FROM branches b FULL JOIN tags t USING (commit_id) FULL JOIN refs r USING (commit_id);

-- case: using_where_merged_column
SELECT name, r.type FROM tags t FULL JOIN refs r USING (name) WHERE name = 'unstable' OR name = '7.0.0';

-- case: using_with_entry
WITH recent AS (SELECT commit_id, title FROM commits WHERE datetime >= '2023-01-01' AND datetime < '2023-03-01') SELECT count(*) AS n, count(title) AS with_title, count(t.name) AS tagged FROM recent FULL JOIN tags t USING (commit_id) WHERE commit_id IS NOT NULL;

-- case: using_diffs_changes_one_commit
WITH d AS (SELECT commit_id, path FROM diffs_changes WHERE commit_id = '4f8cdc2a1ea53e42955af758aabffee67cb455dd') SELECT path, c.title FROM d JOIN commits c USING (commit_id);

-- case: using_order_by_merged_number
SELECT commit_id, b.commit_count FROM branches b JOIN commits c USING (commit_id) ORDER BY b.commit_count DESC, commit_id LIMIT 5;
