-- Storage rules of the buckets whose folders are communities and channels.

create function ondrel_site.uuid_ou_nulo(p_texto text)
returns uuid language sql immutable as $$
  select case when p_texto ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then p_texto::uuid end
$$;

-- sons: "<comunidade_id>/<file>", public reads, written by the community's moderation.
create policy sons_leitura on storage.objects for select
  using (bucket_id = 'sons');
create policy sons_inserir on storage.objects for insert to authenticated
  with check (bucket_id = 'sons'
              and ondrel_site.nivel_em(ondrel_site.uuid_ou_nulo((storage.foldername(name))[1])) >= 2);
create policy sons_apagar on storage.objects for delete to authenticated
  using (bucket_id = 'sons'
         and ondrel_site.nivel_em(ondrel_site.uuid_ou_nulo((storage.foldername(name))[1])) >= 2);

-- anexos: "<canal_id>/<file>", read and written by whoever reads the channel, removed by the
-- uploader.
create policy anexos_leitura on storage.objects for select to authenticated
  using (bucket_id = 'anexos' and ondrel_site.le_canal(ondrel_site.uuid_ou_nulo((storage.foldername(name))[1])));
create policy anexos_inserir on storage.objects for insert to authenticated
  with check (bucket_id = 'anexos'
              and ondrel_site.le_canal(ondrel_site.uuid_ou_nulo((storage.foldername(name))[1])));
create policy anexos_apagar on storage.objects for delete to authenticated
  using (bucket_id = 'anexos' and owner = (select auth.uid()));

-- Platform administrators remove other people's profile images (admin_remover_imagem_perfil
-- names the file, their client deletes it).
create policy avatares_apagar_admin on storage.objects for delete to authenticated
  using (bucket_id = 'avatares' and ondrel_site.sou_admin());
